#pragma once
// A real file system mounted for one test and unmounted at its end, the
// first of these the machine can make:
//   - a vfat image on a loop device through the kernel (root, loop devices,
//     mkfs.vfat, a kernel with vfat);
//   - the same image through fusefat, a FAT implementation in user space
//     (root, /dev/fuse, fusefat): FAT's own refusals (illegal names, a full
//     drive) come from real FAT code there too;
//   - a tmpfs (root);
//   - a plain scratch folder.
// `Kind` and `Note` say what was made, so a test that needs one of them
// skips with the reason instead of passing silently.
//
// The image has no volume label: fusefat lists a label's directory entry as
// a file, which a test listing the drive would then see.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/ScratchFolder.h"

namespace tavrin::testsupport {

class MountedDrive {
public:
    enum class Kind { Vfat, FuseFat, Tmpfs, Folder };

    // `sizeKiB`: the file system's size (the folder has none).
    explicit MountedDrive(int sizeKiB = 4096, bool allowFat = true) {
        root_ = scratch_ / "drive";
        std::filesystem::create_directory(root_);
        if (::geteuid() != 0) {
            note_ = "not root: a plain folder stands in for the drive";
            return;
        }
        if (allowFat && MountFat(sizeKiB)) return;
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

    // Unmounts now (the drive's removal); the folder stays. fusefat ends
    // once its mount is gone.
    void Unmount() {
        if (!mounted_) return;
        if (::umount2(root_.c_str(), 0) != 0) ::umount2(root_.c_str(), MNT_DETACH);
        mounted_ = false;
        EndFuseFat(false);
    }

    // FuseFat: the drive goes away under its mount, as a pulled cable takes
    // a card: fusefat is killed, and from then on every access fails until
    // Unmount. False for the other kinds.
    bool PullCable() {
        if (fusefat_ <= 0) return false;
        EndFuseFat(true);
        return true;
    }

    Kind kind() const { return kind_; }
    // A FAT file system, through the kernel or through fusefat.
    bool Fat() const { return kind_ == Kind::Vfat || kind_ == Kind::FuseFat; }
    bool Mounted() const { return mounted_; }
    const std::string& Note() const { return note_; }
    // The mount point, without a trailing "/".
    const std::string& root() const { return root_; }

private:
    static bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    static dev_t DeviceOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
    }

    // fusefat in the foreground, as a child of the test: the mount is there
    // once the mount point's device changes (bounded: 10 s).
    bool StartFuseFat(const std::string& image) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string args[] = {"fusefat", "-f", "-s", "-o", "rw+", image, root_};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                        args[4].data(), args[5].data(), args[6].data(), nullptr};
        const int spawned = ::posix_spawnp(&fusefat_, "fusefat", &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            fusefat_ = 0;
            return false;
        }
        const dev_t folder = DeviceOf(scratch_.path());
        for (int waited = 0; waited < 10000; waited += 10) {
            if (DeviceOf(root_) != folder) return true;
            int status = 0;
            if (::waitpid(fusefat_, &status, WNOHANG) == fusefat_) {
                fusefat_ = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EndFuseFat(true);
        return false;
    }

    // Waits for fusefat to end after its unmount (bounded: 5 s), or kills it.
    void EndFuseFat(bool kill) {
        if (fusefat_ <= 0) return;
        for (int waited = 0; !kill && waited < 5000; waited += 10) {
            if (::waitpid(fusefat_, nullptr, WNOHANG) == fusefat_) {
                fusefat_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(fusefat_, SIGKILL);
        ::waitpid(fusefat_, nullptr, 0);
        fusefat_ = 0;
    }

    bool MountFat(int sizeKiB) {
        const std::string image = scratch_ / "drive.img";
        if (!Succeeds("truncate -s " + std::to_string(sizeKiB) + "K '" + image + "' && mkfs.vfat '" + image + "'")) {
            note_ = "no mkfs.vfat (dosfstools): ";
            return false;
        }
        if (Succeeds("mount -o loop '" + image + "' '" + root_ + "'")) {
            kind_ = Kind::Vfat;
            mounted_ = true;
            note_ = "vfat image mounted";
            return true;
        }
        note_ = "a vfat image cannot be mounted here (no loop device or no vfat in the kernel); ";
        if (StartFuseFat(image)) {
            kind_ = Kind::FuseFat;
            mounted_ = true;
            note_ += "the image mounted through fusefat";
            return true;
        }
        note_ += "nor through fusefat (not installed, or no /dev/fuse): ";
        return false;
    }

    ScratchFolder scratch_;
    std::string root_;
    Kind kind_ = Kind::Folder;
    bool mounted_ = false;
    pid_t fusefat_ = 0;  // the fusefat process serving the mount
    std::string note_;
};

}  // namespace tavrin::testsupport
