// The X11 backend on an Xvfb of the test's own, with a second connection
// (other) playing the other clients: a preview host, someone grabbing the
// keyboard, a reader of the screen.
#pragma once

#ifdef JS_HAVE_X11

#include "tests/support/backend_fixture.h"

#include "platform/backends/x11/internal.h"
#include "xvfb.h"

#include <string>
#include <vector>

class X11Fixture : public backendtest::BackendFixture<Xvfb> {
protected:
    X11Fixture() : BackendFixture(ws_x11Backend) {}
    void StartX(const std::string& screen, const std::vector<std::string>& extra)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer(screen, extra));
        other = XOpenDisplay(server->display().c_str());
        ASSERT_NE(other, nullptr);
    }
    void CloseClients() override
    {
        if (other) {
            XCloseDisplay(other);
        }
    }

    Display* other = nullptr;
};

#endif
