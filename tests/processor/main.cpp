/*
 * Runs the GoogleTest cases while one JuceEnvironment object stays alive.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    rx12test::JuceEnvironment juce;
    return RUN_ALL_TESTS();
}
