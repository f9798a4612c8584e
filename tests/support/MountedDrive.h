#pragma once
// A real file system mounted for one test and unmounted at its end: a vfat
// image on a loop device when the machine can mount one (root, loop
// devices, mkfs.vfat, a kernel with vfat), else a tmpfs (root), else a plain
// scratch folder. `Kind` and `Note` say what was made, so a test that needs
// one of them skips with the reason instead of passing silently.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace tavrin::testsupport {

class MountedDrive {
public:
    enum class Kind { Vfat, Tmpfs, Folder };

    // `sizeKiB`: the file system's size (the folder has none).
    explicit MountedDrive(int sizeKiB = 4096, bool allowVfat = true) {
        root_ = scratch_ / "drive";
        std::filesystem::create_directory(root_);
        if (::geteuid() != 0) {
            note_ = "not root: a plain folder stands in for the drive";
            return;
        }
        if (allowVfat && MountVfat(sizeKiB)) return;
        const std::string options = "size=" + std::to_string(sizeKiB) + "k";
        if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            kind_ = Kind::Tmpfs;
            mounted_ = true;
            note_ += "tmpfs mounted";
            return;
        }
        note_ += "no tmpfs either: a plain folder stands in for the drive";
    }
    ~MountedDrive() { Unmount(); }
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;

    // Unmounts now (the drive's removal); the folder stays.
    void Unmount() {
        if (!mounted_) return;
        ::umount2(root_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

    Kind kind() const { return kind_; }
    bool Mounted() const { return mounted_; }
    const std::string& Note() const { return note_; }
    // The mount point, without a trailing "/".
    const std::string& root() const { return root_; }

private:
    bool MountVfat(int sizeKiB) {
        const std::string image = scratch_ / "drive.img";
        const std::string make = "truncate -s " + std::to_string(sizeKiB) + "K '" + image +
                                 "' && mkfs.vfat -n TAVRINCARD '" + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            note_ = "no mkfs.vfat (dosfstools): ";
            return false;
        }
        const std::string mount = "mount -o loop '" + image + "' '" + root_ + "' >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0) {
            note_ = "a vfat image cannot be mounted here (no loop device or no vfat in the kernel): ";
            return false;
        }
        kind_ = Kind::Vfat;
        mounted_ = true;
        note_ = "vfat image mounted";
        return true;
    }

    ScratchFolder scratch_;
    std::string root_;
    Kind kind_ = Kind::Folder;
    bool mounted_ = false;
    std::string note_;
};

}  // namespace tavrin::testsupport
