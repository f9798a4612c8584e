/*
 * Tests the file-backed key store addressed by registry-style key paths: values written through
 * one object are read by later objects on the same file, key paths are normalised, deletion is
 * reported, a missing store is read without creating anything, names that cannot be stored raise
 * EINVAL, and writers in several threads and a forked process each keep all their values.
 */
#include "platform/KeyStore.h"

#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace tavrin::platform {
namespace {

using testsupport::ScratchFolder;

const char* const kAgentKey = "SYSTEM\\CurrentControlSet\\Services\\BTHPORT\\Parameters";

TEST(KeyStore, ValuesPersistAcrossObjects) {
    ScratchFolder dir;
    // The config/tavrin folders do not exist until the first Set call.
    const std::string path = dir / "config/tavrin/keys.ini";  // folders made on first write
    {
        KeyStore store(path);
        EXPECT_FALSE(store.GetInteger(kAgentKey, "BluetoothAuthenticationAgent").has_value());
        store.SetInteger(kAgentKey, "BluetoothAuthenticationAgent", 1);
        // An empty value name holds the key's default value, kept apart from named values such as
        // Folder.
        store.SetString("Software\\Tavrin", "", "default value");
        store.SetString("Software\\Tavrin", "Folder", "/home/u/下载/");
    }
    KeyStore reopened(path);
    EXPECT_EQ(reopened.GetInteger(kAgentKey, "BluetoothAuthenticationAgent"), 1);
    // Key paths ignore case, separator style and separators at the ends.
    EXPECT_EQ(reopened.GetString("/system/currentcontrolset/services/bthport/parameters/",
                                 "bluetoothauthenticationagent"), "1");
    EXPECT_EQ(reopened.GetString("\\Software\\Tavrin", ""), "default value");
    EXPECT_EQ(reopened.GetString("Software/Tavrin", "Folder"), "/home/u/下载/");
    // A non-numeric string gives no integer, though GetString reads the same value.
    EXPECT_FALSE(reopened.GetInteger("Software\\Tavrin", "Folder").has_value());  // not a number

    // DeleteValue reports true only when the value existed; fresh objects then show the deletion
    // reached the file and left the default value in place.
    EXPECT_TRUE(reopened.DeleteValue("Software\\Tavrin", "Folder"));
    EXPECT_FALSE(reopened.DeleteValue("Software\\Tavrin", "Folder"));
    EXPECT_FALSE(KeyStore(path).GetString("Software\\Tavrin", "Folder").has_value());
    EXPECT_EQ(KeyStore(path).GetString("Software\\Tavrin", ""), "default value");
}

TEST(KeyStore, MissingStoreAndBadNames) {
    ScratchFolder dir;
    KeyStore store(dir / "none/keys.ini");
    EXPECT_FALSE(store.GetString("A", "b").has_value());
    EXPECT_FALSE(store.DeleteValue("A", "b"));
    EXPECT_FALSE(DirectoryExists(dir / "none"));  // reading and deleting create nothing

    KeyStore writable(dir / "keys.ini");
    // Keys with ']' or a line break and value names with '=' or a line break are refused with a
    // SystemError carrying EINVAL; a store that accepts one fails through ADD_FAILURE.
    for (auto [key, value] : {std::pair{"A]B", "v"}, {"A\nB", "v"}, {"A", "x=y"}, {"A", "x\ny"}}) {
        try {
            writable.SetString(key, value, "1");
            ADD_FAILURE() << "stored " << key << " / " << value;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.Code(), EINVAL);
        }
    }
    writable.SetString("A", "b", "1");
    // keys.ini exists as a file, so the folder needed for the nested path cannot be made.
    EXPECT_THROW(KeyStore(dir / "keys.ini/sub/keys.ini").SetString("A", "b", "c"), SystemError);  // a file in the way
}

// Writers in two processes and several threads, each through its own
// object: no read-change-write overwrites another's change.
TEST(KeyStore, ConcurrentWritersLoseNothing) {
    ScratchFolder dir;
    const std::string path = dir / "keys.ini";
    auto writer = [&path](const std::string& key) {
        KeyStore store(path);
        for (int i = 0; i < 10; ++i) store.SetInteger(key, "V" + std::to_string(i), i);
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes its ten values, then leaves through _exit, which skips exit handlers and
    // static destructors; status 1 marks any exception.
    if (child == 0) {
        try {
            writer("Child");
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    std::vector<std::thread> threads;
    // Each thread builds its own KeyStore on the same path and writes under a key of its own, so
    // only the store's own locking keeps their changes apart.
    for (int t = 0; t < 3; ++t) threads.emplace_back(writer, "Key" + std::to_string(t));
    for (auto& th : threads) th.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // All forty values, four keys times ten, must be found: a read-change-write that overwrote
    // another writer's file would lose some of them.
    KeyStore store(path);
    for (const std::string key : {"Child", "Key0", "Key1", "Key2"}) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(store.GetInteger(key, "V" + std::to_string(i)), i) << key << i;
    }
}

}  // namespace
}  // namespace tavrin::platform
