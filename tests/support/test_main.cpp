// Every test executable starts the way the program does: the scene's start
// values are in place before anything runs.
#include "scene/state.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    InitScene();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
