// What the native backends' own tests share: a display server of the
// test's own (Xvfb, sway) that comes up before the backend opens and goes
// after it closes, and the backend's events read until it falls quiet.
// GoogleTest comes before Xlib, whose None macro it would not survive.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "platform/user/backend.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace backendtest {

inline HWND Handle(std::uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

// Every event until none has come for quietMs.
inline std::vector<ws_Event> Drain(const ws_Backend& backend, int quietMs = 300)
{
    std::vector<ws_Event> events;
    ws_Event e{};
    while (backend.waitEvent(backend.now() + static_cast<std::uint64_t>(quietMs), &e)) {
        events.push_back(e);
    }
    return events;
}

inline std::vector<ws_Event> OfKind(const std::vector<ws_Event>& events, std::initializer_list<ws_Event::Kind> kinds)
{
    std::vector<ws_Event> out;
    for (const ws_Event& e : events) {
        for (ws_Event::Kind k : kinds) {
            if (e.kind == k) {
                out.push_back(e);
            }
        }
    }
    return out;
}

inline std::vector<ws_Event> OfKind(const std::vector<ws_Event>& events, ws_Event::Kind kind)
{
    return OfKind(events, {kind});
}

// Server is started by StartServer(its arguments...), then the backend
// opens on it; TearDown closes the backend, then the test's own clients,
// then stops the server.
template <class Server>
class BackendFixture : public testing::Test {
protected:
    explicit BackendFixture(const ws_Backend& b) : backend(b) {}

    template <class... Args>
    void StartServer(Args&&... args)
    {
        server = std::make_unique<Server>(std::forward<Args>(args)...);
        ASSERT_TRUE(server->running());
        ASSERT_TRUE(backend.open());
    }
    void TearDown() override
    {
        backend.close();
        CloseClients();
        server.reset();
    }
    // Other connections of the test's own, closed after the backend.
    virtual void CloseClients() {}

    const ws_Backend& backend;
    std::unique_ptr<Server> server;
};

} // namespace backendtest
