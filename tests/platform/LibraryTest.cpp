#include "platform/Library.h"

#include "platform/Paths.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace tavrin::platform {
namespace {

using testsupport::ScratchFolder;

const std::string kStackDir = TAVRIN_TEST_STACK_DIR;
const std::string kStackFile = kStackDir + "libtest_stack.so";

TEST(Library, WindowsNamesMapToSharedObjects) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"btfunc.dll", "libbtfunc.so"},
        {"irprops.cpl", "libirprops.so"},
        {"bthprops.CPL", "libbthprops.so"},
        {"TosBtAPI.dll", "libTosBtAPI.so"},   // the stem keeps its case
        {"RAPI.DLL", "libRAPI.so"},
        {"C:\\WINDOWS\\system32\\bftowdthunk.dll", "libbftowdthunk.so"},
        {"wbtapi", "libwbtapi.so"},
        {"libfoo.so", "libfoo.so"},
        {"/opt/stacks/libbar.so", "/opt/stacks/libbar.so"},
        {".dll", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Library::FileNameFor(c.name), c.file) << c.name;
}

TEST(Library, DefaultSearchFindsTheStacksFolderBesideTheProgram) {
    ASSERT_EQ(Library::DefaultFolders().front(), ExecutableFolder() + "stacks/");
    auto lib = Library::Load("test_stack.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::filesystem::canonical(lib->Path()), std::filesystem::canonical(kStackFile));

    auto add = lib->Function<int(int, int)>("TestStack_Add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_STREQ(lib->Function<const char*()>("TestStack_Name")(), "test stack");
    EXPECT_EQ(*static_cast<int*>(lib->Symbol("TestStack_Version")), 7);
    EXPECT_EQ(lib->Symbol("BT_MissingFunction"), nullptr);
    EXPECT_EQ(lib->Symbol(nullptr), nullptr);
}

// An installed program keeps the stack libraries in a private folder next
// to bin/; a build tree's bin/ gets the same rule (a folder that is not there
// costs one failed stat).
TEST(Library, InstalledProgramFindsItsPrivateLibraryFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/", "/usr/lib/tavrin/stacks/"},
        {"/opt/tavrin/bin/", "/opt/tavrin/lib/tavrin/stacks/"},
        {"/bin/", "/lib/tavrin/stacks/"},
        {"/usr/sbin/", ""},
        {"/home/me/tavrin/", ""},
        {"/usr/bin", ""},
        {"", ""},
    };
    for (const auto& [exe, lib] : cases) EXPECT_EQ(Library::InstalledFolder(exe), lib) << exe;

    const auto folders = Library::DefaultFolders();
    const std::string installed = Library::InstalledFolder(ExecutableFolder());
    if (!installed.empty()) {
        ASSERT_FALSE(folders.empty());
        EXPECT_EQ(folders.back(), installed);
    }
}

TEST(Library, AbsentLibraryGivesNull) {
    EXPECT_EQ(Library::Load("NoSuchStack.dll"), nullptr);
    EXPECT_EQ(Library::Load(""), nullptr);
}

// Folders are searched in order; a file that is there but is no library
// does not hide a good one further down; the stem is matched with its case.
TEST(Library, SearchOrderAndBrokenFiles) {
    ScratchFolder broken, good;
    std::ofstream(broken / "libTosBtAPI.so") << "not an ELF file";
    std::filesystem::copy_file(kStackFile, good / "libTosBtAPI.so");

    auto lib = Library::Load("TosBtAPI.dll", {broken.path(), good.path()}, false);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->Path(), good / "libTosBtAPI.so");
    EXPECT_NE(lib->Symbol("TestStack_Add"), nullptr);

    EXPECT_EQ(Library::Load("tosbtapi.dll", {good.path()}, false), nullptr);
    EXPECT_EQ(Library::Load("TosBtAPI.dll", {broken.path()}, false), nullptr);
}

}  // namespace
}  // namespace tavrin::platform
