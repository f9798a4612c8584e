// The drives of the mount table: which mounts a user would pick, their
// kind and label, and the live table with a file system mounted by the test.
#include <gtest/gtest.h>

#include "app/dataline/MountTable.h"
#include "tests/support/MountedDrive.h"

namespace tavrin::dataline {
namespace {

TDriveProbe FakeProbe() {
    TDriveProbe probe;
    probe.removable = [](const std::string& device) { return device == "/dev/sdb1" || device == "/dev/sdc"; };
    probe.label = [](const std::string& device) { return device == "/dev/sdb1" ? std::string("PHONE CARD") : ""; };
    return probe;
}

TEST(MountTableTest, KeepsTheDrivesAUserPicksInTableOrder) {
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
        "24 1 0:5 / /dev rw - devtmpfs udev rw\n"
        "25 24 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
        "26 1 0:24 / /run rw - tmpfs tmpfs rw\n"
        "27 26 0:25 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "29 28 0:26 / /tmp rw shared:2 - tmpfs tmpfs rw\n"
        "30 28 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "31 26 8:17 / /run/media/ann/PHONE\\040CARD rw,nosuid shared:3 master:4 - vfat /dev/sdb1 rw\n"
        "32 28 8:1 /var/lib/x/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
        "33 28 0:28 / /home/ann/net rw - fuse.sshfs host: rw\n"
        "34 28 8:32 / /mnt/stick rw - vfat /dev/sdc rw\n"
        "35 28 8:33 / /mnt/stick rw - ext4 /dev/sdd1 rw\n"
        "36 28 0:29 / /mnt/card rw - fuse.fusefat fusefat rw\n"
        "37 28 0:30 / /mnt/phone rw - fuse.jmtpfs jmtpfs rw\n"
        "garbage line\n";
    const std::vector<TDrive> drives = DrivesFromMountInfo(table, FakeProbe());
    const std::vector<TDrive> expected = {
        {"/", "/dev/sda1", "ext4", "", DriveKind::Fixed},
        {"/tmp", "tmpfs", "tmpfs", "", DriveKind::Ram},
        {"/run/media/ann/PHONE CARD", "/dev/sdb1", "vfat", "PHONE CARD", DriveKind::Removable},
        // Mounted over: the later ext4 is what the folder shows.
        {"/mnt/stick", "/dev/sdd1", "ext4", "", DriveKind::Fixed},
        // Cards and phones served in user space; sshfs is no drive.
        {"/mnt/card", "fusefat", "fuse.fusefat", "", DriveKind::Removable},
        {"/mnt/phone", "jmtpfs", "fuse.jmtpfs", "", DriveKind::Removable},
    };
    EXPECT_EQ(drives, expected);
    EXPECT_EQ(drives[2].Caption(), "PHONE CARD (/run/media/ann/PHONE CARD)");
    EXPECT_EQ(drives[0].Caption(), "/");

    ASSERT_NE(FirstRemovable(drives), nullptr);
    EXPECT_EQ(FirstRemovable(drives)->root, "/run/media/ann/PHONE CARD");
    EXPECT_EQ(FirstRemovable({expected[0], expected[1]}), nullptr);

    struct Case {
        const char* path;
        const char* drive;
    };
    for (const Case& c : {Case{"/home/ann", "/"}, Case{"/tmp", "/tmp"}, Case{"/tmp/a/b", "/tmp"},
                          Case{"/tmpx", "/"}, Case{"/run/media/ann/PHONE CARD/DCIM", "/run/media/ann/PHONE CARD"}}) {
        const TDrive* d = DriveOf(drives, c.path);
        ASSERT_NE(d, nullptr) << c.path;
        EXPECT_EQ(d->root, c.drive) << c.path;
    }
    // The mount that holds a path, whatever it is: what a file system in
    // user space is found by.
    struct Held {
        const char* path;
        const char* fsType;
    };
    for (const Held& c : {Held{"/home/ann/net/x", "fuse.sshfs"}, Held{"/mnt/stick/a", "ext4"},
                          Held{"/etc/hosts", "ext4"}, Held{"/mnt/card", "fuse.fusefat"}, Held{"/proc/1", "proc"},
                          Held{"/run/media/ann/PHONE CARD/DCIM", "vfat"}, Held{"/home", "ext4"}}) {
        const std::optional<TMountLine> m = MountHolding(table, c.path);
        ASSERT_TRUE(m) << c.path;
        EXPECT_EQ(m->fsType, c.fsType) << c.path;
    }
    EXPECT_FALSE(MountHolding(table, "relative/path"));
}

TEST(MountTableTest, ParsesOptionalFieldsAndEscapes) {
    TMountLine m;
    ASSERT_TRUE(ParseMountLine("40 28 7:0 / /media/a\\011b\\134c rw shared:9 master:2 unbindable - vfat /dev/loop0 rw", m));
    EXPECT_EQ(m.mountPoint, "/media/a\tb\\c");
    EXPECT_EQ(m.fsType, "vfat");
    EXPECT_EQ(m.source, "/dev/loop0");
    for (const char* bad : {"", "1 2 3 / /x rw vfat /dev/sda", "1 2 3 / /x rw - vfat", "1 2 - vfat /dev/sda rw"}) {
        EXPECT_FALSE(ParseMountLine(bad, m)) << bad;
    }
}

TEST(MountTableTest, ALiveMountAppearsAndGoesWithTheTable) {
    testsupport::MountedDrive drive;
    if (!drive.Mounted()) GTEST_SKIP() << drive.Note();
    const auto find = [&drive] {
        const std::vector<TDrive> drives = CurrentDrives();
        for (const TDrive& d : drives) {
            if (d.root == drive.root()) return std::optional<TDrive>(d);
        }
        return std::optional<TDrive>();
    };
    const std::optional<TDrive> seen = find();
    ASSERT_TRUE(seen) << drive.Note();
    if (drive.Fat()) {
        // An attached image is media the user plugged in.
        EXPECT_EQ(seen->kind, DriveKind::Removable);
        EXPECT_EQ(seen->fsType, drive.kind() == testsupport::MountedDrive::Kind::Vfat ? "vfat" : "fuse.fusefat");
    } else {
        EXPECT_EQ(seen->kind, DriveKind::Ram);
    }
    drive.Unmount();
    EXPECT_FALSE(find());
}

}  // namespace
}  // namespace tavrin::dataline
