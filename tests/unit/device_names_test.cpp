// The one rule for names that Windows takes for a device, which both
// programs apply: srcunpack -x to the names it makes on every system, the
// Windows build to every path it is given.
#include "device_names.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceNames, ANameIsReadAsFarAsItsFirstDotWithoutTrailingBlanksOrDots)
{
    const struct {
        const char* segment;
        bool device;
    } cases[] = {
        {"CON", true}, {"con", true}, {"Prn", true}, {"aux", true}, {"NUL", true},
        {"CONIN$", true}, {"conout$", true},
        {"COM0", true}, {"com9", true}, {"LPT0", true}, {"lpt9", true},
        {"COM\xC2\xB9", true}, {"LPT\xC2\xB2", true}, {"com\xC2\xB3", true},  // superscript 1, 2, 3
        {"nul.tap", true}, {"NUL.tap.txt", true}, {"con .C.C.asm", true}, {"nul .x.asm", true},
        {"aux  .t", true}, {"lpt1.", true}, {"COM1. .", true}, {"prn ", true}, {"CON:", false},
        {"", false}, {".con", false}, {"x.con", false}, {"CON1", false}, {"COM10", false}, {"COM", false},
        {"LPT", false}, {"COMA", false}, {"nullish", false}, {"conin", false}, {" con", false},
        {"COM\xC2\xB4", false},   // an acute accent, not a superscript
        {"COM\xE2\x81\xB4", false},  // superscript 4
        {"COM\xC2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(names_windows_device(c.segment), c.device);
    }
}

TEST(DeviceNames, ADevicesOwnNameIsExact)
{
    EXPECT_TRUE(is_device_name("cOnOuT$"));
    EXPECT_TRUE(is_device_name("LPT\xC2\xB3"));
    EXPECT_FALSE(is_device_name("nul.tap"));
    EXPECT_FALSE(is_device_name("nul "));
    EXPECT_FALSE(is_device_name("NUL:"));
}

}  // namespace
