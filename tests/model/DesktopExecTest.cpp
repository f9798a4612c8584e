// Exec lines of our desktop entries, down to a real desktop starting them:
// GLib's launcher must accept the entry and start the program with the
// argument unchanged, whatever the program's folder is called.
#include "app/model/DesktopExec.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/model/AutoStart.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::model {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

TEST(DesktopExec, AnArgumentIsOneQuotedArgument) {
    const struct {
        const char* argument;
        const char* exec;
    } kCases[] = {
        {"/opt/tavrin/tavrin", R"("/opt/tavrin/tavrin")"},
        {"/home/u/my apps/tavrin", R"("/home/u/my apps/tavrin")"},
        {R"(/x/a"b/tavrin)", R"("/x/a\\"b/tavrin")"},
        {"/x/$HOME/`id`/tavrin", R"("/x/\\$HOME/\\`id\\`/tavrin")"},
        {R"(/x/back\slash/tavrin)", R"("/x/back\\\\slash/tavrin")"},
        {"/x/100%/%f/tavrin", R"("/x/100%%/%%f/tavrin")"},
        {"/x/line\nbreak/tavrin", R"("/x/line\nbreak/tavrin")"},
    };
    for (const auto& c : kCases) EXPECT_EQ(DesktopExecValue(c.argument), c.exec) << c.argument;
}

// Paths with nothing special, non-ASCII ones included, stay bare. A space or shell character
// brings in the quoting above. A % in the path switches to /bin/sh -c, passing the quoted path as
// $0 and the arguments as "$@".
TEST(DesktopExec, LineIsBareQuotedOrThroughTheShell) {
    const struct {
        const char* program;
        const char* exec;
    } kCases[] = {
        {"/opt/tavrin/bin/tavrin", "/opt/tavrin/bin/tavrin 1%u"},
        {"/opt/程序/tavrin", "/opt/程序/tavrin 1%u"},
        {"/home/li ming/tavrin", R"("/home/li ming/tavrin" 1%u)"},
        {"/opt/a\"b$c/tavrin", R"("/opt/a\\"b\\$c/tavrin" 1%u)"},
        // GLib looks for the program before it expands "%%".
        {"/opt/100%/tavrin", R"(/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/opt/100%%/tavrin" 1%u)"},
    };
    for (const auto& c : kCases) EXPECT_EQ(DesktopExecLine(c.program, "1%u"), c.exec) << c.program;
    // With no arguments the line is the bare program path and nothing follows it.
    EXPECT_EQ(DesktopExecLine("/usr/bin/tavrin", ""), "/usr/bin/tavrin");
}

// command -v through the shell exits 0 only when the tool can be found.
bool OnPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The file's text once it is there (at most 10 s); empty when it never came.
std::string AwaitFile(const std::string& path) {
    // 200 tries 50 ms apart make the 10 s. Only text ending in a line break counts as complete.
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadFile(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

TEST(DesktopExec, TheDesktopStartsTheProgramWhateverItsFolderIsCalled) {
    // This test needs GLib's gio launcher and the desktop-file validator.
    if (!OnPath("gio") || !OnPath("desktop-file-validate")) GTEST_SKIP() << "gio or desktop-file-validate missing";
    // The address carries '?', '&' and a %-sequence, all of which must reach the program
    // unchanged.
    const std::string kAddress = "zuvozivi:binfohttp://127.0.0.1:8088/mirvex/detail-ring1.html?a=1&b=%41";
    // The folder names hold spaces, %, quotes, $, backquotes, backslashes and non-ASCII text, each
    // of which the Exec line must survive.
    const char* kFolders[] = {"plain", "my apps", "100%", "50%=half", "%u%f", R"(a"b)", "it's", "$HOME",
                              "`id`", R"(back\slash)", "程序 文件"};
    ScratchFolder dir;
    const std::string got = dir / "argv";
    int n = 0;
    for (const char* folder : kFolders) {
        SCOPED_TRACE(folder);
        const std::string program = dir / (std::string(folder) + "/tavrin");
        // A stand-in for the program that writes down the arguments it got.
        WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + got + ".tmp' && mv '" + got + ".tmp' '" + got +
                               "'\n");
        // The script writes its arguments one per line to a temporary file and renames it, so
        // AwaitFile never reads half a list.
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        // The scheme-handler entry passes "1%u", so the URL arrives glued after "1". The autostart
        // entry must deliver kAutoStartArgument alone.
        const struct {
            std::string text, url, expected;
        } kEntries[] = {
            {"[Desktop Entry]\nType=Application\nName=T\nExec=" + DesktopExecLine(program, "1%u") +
                 "\nMimeType=x-scheme-handler/zuvozivi;\n",
             kAddress, "1" + kAddress + "\n"},
            {AutoStartEntryText(program), "", std::string(kAutoStartArgument) + "\n"},
        };
        for (const auto& e : kEntries) {
            // n keeps rising across folders and entries, so each entry gets a file name of its
            // own.
            const std::string entry = dir / ("entry" + std::to_string(++n) + ".desktop");
            WriteFile(entry, e.text);
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0) << e.text;
            // The old result is removed first, so a file from the previous launch cannot pass for
            // this one.
            std::remove(got.c_str());
            // timeout bounds a hanging launch to 10 s. The URL is appended only for the entry that
            // takes one.
            const std::string launch = "timeout 10 gio launch '" + entry + "'" + (e.url.empty() ? "" : " '" + e.url + "'");
            ASSERT_EQ(std::system(launch.c_str()), 0) << e.text;
            EXPECT_EQ(AwaitFile(got), e.expected) << e.text;
        }
    }
}

}  // namespace
}  // namespace tavrin::model
