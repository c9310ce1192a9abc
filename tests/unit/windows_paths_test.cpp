// Paths as the Windows build opens them: devices and streams told apart, and
// every other path in its full \\?\ form. Runs in the Windows build, under wine.
#ifdef _WIN32
#include "windows_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every row puts one path to three separate questions. The two device answers are never both true
// in a row, while a stream can go with a device: "nul.tap:" is both.
TEST(WindowsPaths, DevicesAndStreamsAreToldApartFromFiles)
{
    // In device_as_asked the whole path is the device, as in "NUL:" or "\\.\pipe\x". In device the
    // reserved name is only the stem of the last component, in either case: "sub\nul.tap" and "nul
    // .tap" both come down to nul. A drive's colon makes no stream, so "C:prn.x" has none, but
    // "\\?\C:\x:y" has a second colon and does.
    const struct {
        const char* path;
        bool device_as_asked, device, stream;
    } cases[] = {
        {"out.tap", false, false, false},
        {"NUL", true, false, false},
        {"con", true, false, false},
        {"COM1", true, false, false},
        {"\\\\.\\NUL", true, false, false},
        {"nul.tap", false, true, false},
        {"Nul.TAP", false, true, false},
        {"nul .tap", false, true, false},
        {"NUL.tap.txt", false, true, false},
        {"sub\\nul.tap", false, true, false},
        {"sub/aux", false, true, false},
        {"C:prn.x", false, true, false},
        {"lpt1.", false, true, false},
        {"conout$.tap", false, true, false},
        {"COM\xC2\xB2.tap", false, true, false},
        {"COM0.tap", false, true, false},
        {"COM0", true, false, false},
        {"con .C.C.asm", false, true, false},
        {"NUL:", true, false, false},
        {"con:", true, false, false},
        {"nul.tap:", false, true, true},
        {"\\\\.\\Z:\\x\\out.tap", false, false, false},  // a drive's file, through \\.\ too
        {"//./Z:/x/out.tap", false, false, false},
        {"\\\\.\\UNC\\server\\share\\out.tap", false, false, false},
        {"\\\\.\\Z:\\x\\nul.tap", false, true, false},
        {"\\\\.\\Z:\\x:y", false, false, true},
        {"\\\\.\\Z:", true, false, false},  // the volume itself
        {"\\\\.\\pipe\\x", true, false, false},
        {"nullish.tap", false, false, false},
        {"CON1.tap", false, false, false},
        {"out.tap:hidden", false, false, true},
        {"disk.dsk::$DATA", false, false, true},
        {"C:\\x\\out.tap", false, false, false},
        {"\\\\?\\C:\\x\\out.tap", false, false, false},
        {"\\\\?\\C:\\x:y", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(names_device_as_asked(c.path), c.device_as_asked);
        EXPECT_EQ(names_device(c.path), c.device);
        EXPECT_EQ(names_stream(c.path), c.stream);
    }
}

TEST(WindowsPaths, FullPathsTakeTheLongForm)
{
    const struct {
        const wchar_t* full;
        const wchar_t* long_form;
    } cases[] = {
        {L"C:\\x\\out.tap", L"\\\\?\\C:\\x\\out.tap"},
        {L"\\\\server\\share\\out.tap", L"\\\\?\\UNC\\server\\share\\out.tap"},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {L"\\\\.\\NUL", L"\\\\.\\NUL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(long_path_of(c.full), c.long_form);

    // the system settles / . .. and trailing dots and blanks first
    std::wstring wide;
    ASSERT_TRUE(system_path("C:/a/./b/../c. .", wide));
    EXPECT_EQ(wide, L"\\\\?\\C:\\a\\c");
    ASSERT_TRUE(system_path("//./Z:/a/../b.tap", wide));  // a drive's file, settled as any other
    EXPECT_EQ(wide, L"\\\\.\\Z:\\b.tap");
    ASSERT_TRUE(system_path("NUL", wide));
    EXPECT_EQ(wide, L"NUL");
    // D0 96 is U+0416 in UTF-8. The path is relative, so its front depends on the current
    // directory and only the end is compared.
    ASSERT_TRUE(system_path("\xD0\x96.tap", wide));
    EXPECT_TRUE(wide.ends_with(L"\\\x0416.tap"));
    // C3 opens a two-byte character whose second byte is absent, so the conversion has to fail.
    EXPECT_FALSE(system_path("\xC3", wide));  // no UTF-8: never a look-alike
}

}  // namespace
#endif
