#pragma once
// The drives a user picks on the data-line page: the mounted file systems of
// the mount table (/proc/self/mountinfo) that hold the user's files - block
// devices (removable or fixed), RAM file systems (tmpfs, ramfs) and the
// file systems in user space (FUSE) that serve media - FAT or exFAT cards
// and images, phones over MTP - which count as removable. Other FUSE
// mounts (sshfs, the desktop's own) are left out, as are the
// kernel's own file systems (proc, sysfs, cgroup, devpts, ...), the mounts
// below /proc, /sys and /dev, those below /run other than /run/media, and
// bind mounts of a sub-folder (a container's /etc/hosts). A drive's root is
// its mount point.
//
// Removable: the block device's (or, for a partition, its disk's)
// `removable` flag in sysfs; a loop device with a backing file counts as
// removable too - an attached disk image is media the user plugged in.
// Labels come from /dev/disk/by-label when udev keeps it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::dataline {

enum class DriveKind { Removable, Fixed, Ram };

struct TDrive {
    std::string root;     // the mount point, without a trailing "/" (except "/")
    std::string device;   // the mount source ("/dev/sdb1", "tmpfs")
    std::string fsType;   // "vfat", "ext4", "tmpfs"
    std::string label;    // empty when unknown
    DriveKind kind = DriveKind::Fixed;
    // What the drive box shows: "label (root)" or the root alone.
    std::string Caption() const;
    bool operator==(const TDrive&) const = default;
};

// One line of the mount table, taken apart; octal escapes (\040 for a
// space) decoded. False for a line that does not have the fields.
struct TMountLine {
    std::string root;        // the folder of the file system mounted here
    std::string mountPoint;
    std::string fsType;
    std::string source;
};
bool ParseMountLine(std::string_view line, TMountLine& out);

// The mount of a table's text whose mount point holds `path` (an absolute
// path without links): the deepest, the last one where mounted over.
std::optional<TMountLine> MountHolding(std::string_view text, std::string_view path);

// The facts about the system the list needs; the defaults read sysfs and
// /dev/disk/by-label, tests pass their own.
struct TDriveProbe {
    // The removable flag of a block device, by its path ("/dev/sdb1").
    std::function<bool(const std::string& device)> removable;
    // The label of a block device; empty when unknown.
    std::function<std::string(const std::string& device)> label;
    static TDriveProbe System();
};

// The drives of a mount table's text, in table order; a mount point that
// occurs twice (mounted over) counts once, at its last mount.
std::vector<TDrive> DrivesFromMountInfo(std::string_view text, const TDriveProbe& probe);
// The same for this process's mount table now.
std::vector<TDrive> CurrentDrives(const TDriveProbe& probe = TDriveProbe::System());
// The whole mount table text ("" when it cannot be read).
std::string ReadMountInfo();

// The first removable drive; nullptr when there is none.
const TDrive* FirstRemovable(const std::vector<TDrive>& drives);
// The drive that holds `path` (the longest root that is `path` or a folder
// above it); nullptr when none does.
const TDrive* DriveOf(const std::vector<TDrive>& drives, std::string_view path);

}  // namespace tavrin::dataline
