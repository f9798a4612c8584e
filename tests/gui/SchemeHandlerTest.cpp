// The desktop's handler of "zuvozivi:" addresses: the desktop entry and the
// default in mimeapps.list, written in a scratch data and config folder.
#include "app/ui/shell/SchemeHandler.h"

#include <sys/stat.h>

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/gui/DesktopExec.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

constexpr const char* kCommand = "zuvozivi:binfohttp://127.0.0.1:8088/mirvex/detail-ring1.html";

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SchemeHandler, ExecRunsTheProgramWithTheCommandWhateverItsPath) {
    const struct {
        const char* program;
        const char* exec;
    } kCases[] = {
        {"/opt/tavrin/bin/tavrin", "/opt/tavrin/bin/tavrin 1%u"},
        {"/home/li ming/tavrin/tavrin", "\"/home/li ming/tavrin/tavrin\" 1%u"},
        {"/opt/a\"b$c`d\\e/tavrin", "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/tavrin\" 1%u"},
        {"/opt/程序/tavrin", "/opt/程序/tavrin 1%u"},
    };
    for (const auto& c : kCases) {
        const QString program = QString::fromUtf8(c.program);
        const QString exec = SchemeHandlerExec(program);
        EXPECT_EQ(exec, QString::fromUtf8(c.exec)) << c.program;
        // A desktop that reads the entry starts the program with "1" + the address.
        const QString fromEntry = test::DesktopEntryValue(SchemeHandlerEntry(program), "Exec");
        EXPECT_EQ(fromEntry, exec);
        EXPECT_EQ(test::SplitDesktopExec(fromEntry, QLatin1String(kCommand)),
                  QStringList({program, QLatin1String("1") + QLatin1String(kCommand)}))
            << c.program;
    }
    // A path with "%" is started through /bin/sh, where "%%" is expanded
    // before the program is looked for.
    const QString percent = QStringLiteral("/opt/100%/tavrin");
    EXPECT_EQ(test::SplitDesktopExec(test::DesktopEntryValue(SchemeHandlerEntry(percent), "Exec"),
                                     QLatin1String(kCommand)),
              QStringList({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\""),
                           percent, QLatin1String("1") + QLatin1String(kCommand)}));
    const QByteArray entry = SchemeHandlerEntry(QStringLiteral("/opt/t"));
    EXPECT_EQ(test::DesktopEntryValue(entry, "MimeType"), QStringLiteral("x-scheme-handler/zuvozivi;"));
    EXPECT_EQ(test::DesktopEntryValue(entry, "NoDisplay"), QStringLiteral("true"));
    EXPECT_EQ(test::DesktopEntryValue(entry, "Type"), QStringLiteral("Application"));
}

TEST(SchemeHandler, DefaultIsSetAndEveryOtherLineKept) {
    const QByteArray ours = "x-scheme-handler/zuvozivi=tavrin-zuvozivi.desktop";
    const struct {
        QByteArray before, after;
    } kCases[] = {
        {"", "[Default Applications]\n" + ours + "\n"},
        {"[Added Associations]\ntext/plain=ed.desktop;\n",
         "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + ours + "\n"},
        // Added at the end of the section, before the blank line and the next one.
        {"[Default Applications]\ntext/html=web.desktop\n\n[Removed Associations]\nx=y\n",
         "[Default Applications]\ntext/html=web.desktop\n" + ours + "\n\n[Removed Associations]\nx=y\n"},
        // Another program the user chose stays; the same key in another
        // section is not ours to touch.
        {"[Added Associations]\nx-scheme-handler/zuvozivi=other.desktop;\n[Default Applications]\na=b\n"
         "x-scheme-handler/zuvozivi = other.desktop\n# note\nc=d",
         "[Added Associations]\nx-scheme-handler/zuvozivi=other.desktop;\n[Default Applications]\na=b\n"
         "x-scheme-handler/zuvozivi = other.desktop\n# note\nc=d"},
        {"[Default Applications]\nx-scheme-handler/zuvozivi=other.desktop;" + QByteArray(kSchemeHandlerEntryName) +
             ";\n",
         "[Default Applications]\nx-scheme-handler/zuvozivi=other.desktop;" + QByteArray(kSchemeHandlerEntryName) +
             ";\n"},
        // An empty value is filled; our own entry with a list form is put right.
        {"[Default Applications]\nx-scheme-handler/zuvozivi=\na=b\n", "[Default Applications]\n" + ours + "\na=b\n"},
        {"[Default Applications]\nx-scheme-handler/zuvozivi=" + QByteArray(kSchemeHandlerEntryName) + ";\n",
         "[Default Applications]\n" + ours + "\n"},
        {"[Default Applications]\n" + ours + "\n", "[Default Applications]\n" + ours + "\n"},
    };
    for (const auto& c : kCases) EXPECT_EQ(WithSchemeDefault(c.before), c.after) << c.before.toStdString();
}

TEST(SchemeHandler, FilesAreWrittenOnlyWhenMissingOrDifferent) {
    ScratchFolder dir;
    const QString apps = QString::fromStdString(dir / "data/applications");
    const QString config = QString::fromStdString(dir / "config");
    const std::string entryPath = dir / "data/applications/tavrin-zuvozivi.desktop";
    const std::string listPath = dir / "config/mimeapps.list";
    const QString program = QStringLiteral("/opt/tavrin/tavrin");
    const auto install = [&](const QString& p) { return InstallSchemeHandler(apps, config, p, QString()); };
    const auto writes = [](TSchemeHandlerWrites w) { return std::pair(w.entry, w.mimeapps); };

    // First start: both written, folders made.
    EXPECT_EQ(writes(install(program)), std::pair(true, true));
    EXPECT_EQ(QByteArray::fromStdString(ReadFile(entryPath)), SchemeHandlerEntry(program));
    EXPECT_EQ(ReadFile(listPath), "[Default Applications]\nx-scheme-handler/zuvozivi=tavrin-zuvozivi.desktop\n");

    // Nothing changed: nothing is written (the files keep their inodes).
    const ino_t entryInode = Inode(entryPath), listInode = Inode(listPath);
    EXPECT_EQ(writes(install(program)), std::pair(false, false));
    EXPECT_EQ(Inode(entryPath), entryInode);
    EXPECT_EQ(Inode(listPath), listInode);

    // The program moved, and the user chose another program for the scheme
    // meanwhile: our entry is put right, the user's choice stays.
    const std::string chosen = "[Default Applications]\nx-scheme-handler/zuvozivi=other.desktop\ntext/html=web.desktop\n";
    WriteFile(listPath, chosen);
    const QString moved = QStringLiteral("/home/li ming/tavrin/tavrin");
    EXPECT_EQ(writes(install(moved)), std::pair(true, false));
    EXPECT_EQ(QByteArray::fromStdString(ReadFile(entryPath)), SchemeHandlerEntry(moved));
    EXPECT_EQ(ReadFile(listPath), chosen);

    // A list without the scheme is the user's file still: rewritten with its
    // mode, through its link; one its mode keeps from writing is left alone,
    // also when root runs the program.
    const std::string real = dir / "dotfiles/mimeapps.list";
    std::filesystem::create_directories(dir / "dotfiles");
    const std::string plain = "[Default Applications]\ntext/html=web.desktop\n";
    const std::string ours = plain + "x-scheme-handler/zuvozivi=tavrin-zuvozivi.desktop\n";
    const struct {
        const char* name;
        bool link;
        mode_t mode;
        bool written;
    } kCases[] = {
        {"a file of mode 0640", false, 0640, true},
        {"a link to a file of mode 0600", true, 0600, true},
        {"a file of mode 0444", false, 0444, false},
        {"a link to a file of mode 0444", true, 0444, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(listPath);
        std::filesystem::remove(real);
        const std::string file = c.link ? real : listPath;
        WriteFile(file, plain);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.link) std::filesystem::create_symlink(real, listPath);
        EXPECT_EQ(install(moved).mimeapps, c.written);
        EXPECT_EQ(ReadFile(file), c.written ? ours : plain);
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(std::filesystem::is_symlink(listPath), c.link);
    }
    std::filesystem::remove(listPath);

    // A list we may not read is left alone rather than replaced.
    if (::geteuid() != 0) {
        WriteFile(listPath, "[Default Applications]\nsecret=1\n");
        ::chmod(listPath.c_str(), 0);
        EXPECT_FALSE(install(moved).mimeapps);
        ::chmod(listPath.c_str(), 0600);
        EXPECT_EQ(ReadFile(listPath), "[Default Applications]\nsecret=1\n");
    }
}

}  // namespace
}  // namespace tavrin::ui
