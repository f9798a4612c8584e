// Files pushed from a phone in the running application: the question on the
// GUI thread, the entry at the end of the current list, the hint and the
// progress bar, a send run that takes the received file on to another
// phone, and the options dialog's switch.
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/model/FileInfo.h"
#include "app/model/ProgramLayout.h"
#include "app/ui/bluetooth/BluetoothController.h"
#include "app/ui/bluetooth/BluetoothPage.h"
#include "app/ui/bluetooth/ReceiveController.h"
#include "app/ui/bluetooth/ReceiveQuestionForm.h"
#include "app/ui/dialogs/SetupForm.h"
#include "app/ui/shell/TavrinApp.h"
#include "app/ui/shell/VeskForm.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "tests/gui/AppFixture.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/gui/EventLoopWait.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/support/RawObexPhone.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using bluetooth::testing::StackWorld;
using model::ListKind;
using testsupport::RawPhone;

// This PC's radio takes pushes (on a free port); the Demo Phone takes them
// at the virtual phone.
std::string World(std::uint16_t phonePort) {
    // Each call builds a fresh world text: the radio's push endpoint on port 0 leaves the receiver
    // to take a free port, which Start reads back, and the Demo Phone's push service points at
    // phonePort, so a send run ends in the virtual phone's inbox.
    return "[Stacks]\nMicrosoft=ready\n"
           "[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=Desk\nPushEndpoint=tcp:127.0.0.1:0\n"
           "[Device1]\nAddress=(00:11:22:33:44:55)\nName=Demo Phone\nClassOfDevice=0x5A020C\n"
           "Service1=0x1105,OBEX Object Push,9,tcp:127.0.0.1:" + std::to_string(phonePort) + "\n";
}

// Member order matters: the world's libraries are added (through librariesAdded_) before winsock
// and api load the stacks it lists, and receiving reaches the page only through a lambda, so it
// can be built before bluetooth has a page.
class ReceivePageTest : public ::testing::Test {
protected:
    // Must run at the start of each test and before any Push: the world file has to exist when the
    // application starts, and port stays 0 until the receiver is read here.
    void Start(const std::string& worldText) {
        world.Write(worldText);
        app = StartApp(program.path(), bluetooth, receiving);
        // Waits for the scan to be suspended and Send to be enabled, so the page is idle before
        // any phone connects.
        ASSERT_TRUE(Until([&] { return bluetooth.ScanSuspended() && bluetooth.Page()->SendButton().isEnabled(); }));
        ASSERT_NE(receiving.Receiver(), nullptr) << "receiving is on by default";
        port = receiving.Receiver()->Port();
    }
    void TearDown() override {
        // Receiving goes down first, then Bluetooth within 10 seconds, and only then the
        // application the controllers work against.
        receiving.Shutdown();
        EXPECT_TRUE(bluetooth.Shutdown(10000));
        app.reset();
    }
    // A phone pushes `name` on a thread of its own; the answer that ends the
    // object (a refusal comes on its first Put) lands in `answer`.
    std::thread Push(const char* name, std::string body, std::atomic<int>& answer) {
        // The name is kept as a pointer, so callers pass string literals; answer stays 0 until a
        // reply arrives, and the caller must keep it alive until the thread is joined.
        return std::thread([this, name, body = std::move(body), &answer] {
            RawPhone phone(port);
            // A failed connect leaves answer at 0, so a test waiting for a non-zero answer times
            // out instead of reading a stale value.
            if (phone.Connect() != 0xA0) return;
            // Splitting the body (2500 of 5000 bytes in the first test) makes the receiver ask its
            // question while the object is still open, after the first Put that carries the name
            // and the total length.
            const std::size_t half = body.size() / 2;
            const std::uint8_t first = phone.Put(name, static_cast<std::uint32_t>(body.size()), body.substr(0, half), false);
            // Only a first reply of 0x90 lets the final Put go out; any other first reply, such as
            // a refusal, is the answer itself.
            answer = first != 0x90 ? first : phone.Put(nullptr, std::nullopt, body.substr(half), true);
        });
    }

    StackWorld world;
    bool librariesAdded_ = (world.AddAll(), true);
    testsupport::ScratchFolder program, inbox;
    bluetooth::TBFWinsock winsock{bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    bluetooth::TBFAPI api{winsock, bluetooth::TBFLibrarySearch::Only(world.Stacks())};
    platform::KeyStore keys{(fs::path(program.path()) / "keys.ini").string()};
    TBluetoothController bluetooth{api, keys};
    TReceiveController receiving{[this] { return bluetooth.Page(); }};
    std::unique_ptr<TTavrinApp> app;
    std::uint16_t port = 0;
};

TEST_F(ReceivePageTest, APushedFileIsAskedForListedAndSentOnToAnotherPhone) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    Start(World(phone.Port()));
    std::string body;
    // The bytes change along the body (0, 7, 14, … wrapping past the char range), so the
    // byte-for-byte compare at the end catches lost or shifted chunks; 5000 bytes is what the
    // question must show as 5K.
    for (int i = 0; i < 5000; ++i) body += static_cast<char>(i * 7 + i / 256);
    // The question runs its own event loop (exec) on the GUI thread: it is
    // looked at and answered from a timer that fires inside that loop.
    QString text;
    // Filled in by the timer on the GUI thread and read only after Until has returned.
    bool noIsDefault = false;
    bool yesIsNotAutoDefault = false;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        TfmReceiveQuestion* question = receiving.OpenQuestion();
        if (question == nullptr || !question->isVisible()) return;
        // Stopped before answering so a later tick cannot click the question a second time.
        answerer.stop();
        text = question->findChild<QLabel*>(QStringLiteral("lbQuestion"))->text();
        noIsDefault = question->NoButton()->isDefault();
        yesIsNotAutoDefault = !question->YesButton()->autoDefault();
        Shot(*question, "receive_question.png");
        question->YesButton()->click();
    });
    // Started before the push so it is already ticking when the question's own loop begins.
    answerer.start();
    std::atomic<int> answer{0};
    std::thread pusher = Push("ring.mid", body, answer);
    // Until keeps the event loop turning, which is what lets the question appear and the timer
    // answer it; the pusher is joined only after that.
    ASSERT_TRUE(Until([&] { return app->Lists().Count(ListKind::Current) == 1; }));
    pusher.join();
    // 0xA0 is the reply to the final Put: the whole object was taken.
    EXPECT_EQ(answer.load(), 0xA0);
    // The phone is named by its loopback address and the port it connected from, which varies, so
    // only the start and the end of the text are compared.
    EXPECT_TRUE(text.startsWith(QStringLiteral("手机 127.0.0.1:"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 要发送文件 ring.mid（5K），是否接收？"))) << text.toStdString();
    EXPECT_TRUE(noIsDefault) << "否 is the default";
    EXPECT_TRUE(yesIsNotAutoDefault);

    std::string line;
    ASSERT_TRUE(app->Lists().LineAt(ListKind::Current, 0, line));
    model::TFileInfo entry;
    ASSERT_TRUE(model::EntryLineDecodes(line)) << line;
    model::DecodeEntry(line, entry);
    EXPECT_EQ(entry.State, 1);
    EXPECT_EQ(entry.Title, "ring.mid");
    EXPECT_EQ(entry.FilePath, app->Layout().Received() + "ring.mid");
    ASSERT_TRUE(Until([&] { return app->MainWindow().HintText() == "ring.mid 接收成功"; }));
    EXPECT_FALSE(bluetooth.Page()->Progress().isVisible()) << "the bar goes when the object is in";
    Shot(app->MainWindow(), "receive_listed.png");

    // Sent on to the Demo Phone, byte for byte.
    QListView& devices = bluetooth.Page()->DeviceView();
    devices.selectionModel()->select(devices.model()->index(0, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bluetooth.Page()->SendButton().click();
    // The send run counts as done once it has stopped and the history list holds one entry.
    ASSERT_TRUE(Until([&] { return !bluetooth.SendRunning() && app->Lists().Count(ListKind::History) == 1; }));
    std::ifstream sent(inbox.path() + "ring.mid", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sent), {}), body);
}

TEST_F(ReceivePageTest, NoAnswerIsNoAndTheOptionsSwitchStopsReceiving) {
    vphonetest::Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    // Set before Start so the one-second limit is already in force for the first question.
    receiving.SetQuestionSeconds(1);
    Start(World(phone.Port()));
    const QString hintBefore = app->MainWindow().HintText();
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(20);
    // The question may open and close between two checks, so the watcher keeps a flag that, once
    // set, stays set.
    QObject::connect(&watcher, &QTimer::timeout, [&] { asked = asked || receiving.OpenQuestion() != nullptr; });
    watcher.start();
    std::atomic<int> answer{0};
    std::thread pusher = Push("photo.jpg", std::string(3000, 'x'), answer);
    // With nobody answering, the question closes after one second and the refusal comes back on
    // the first Put.
    ASSERT_TRUE(Until([&] { return answer != 0; })) << "the question closes by itself";
    pusher.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(answer.load(), 0xC3) << "no answer is 否: Forbidden";
    // A refused object is neither listed nor written to the received folder.
    EXPECT_EQ(app->Lists().Count(ListKind::Current), 0u);
    EXPECT_FALSE(fs::exists(app->Layout().Received() + "photo.jpg"));
    EXPECT_EQ(app->MainWindow().HintText(), hintBefore) << "the user's own no says nothing";

    TsetupForm& options = app->Options();
    // Page 2 holds both receive switches; receiving is on and auto-accept is off before anything
    // is changed.
    options.ShowPage(2);
    auto* receive = options.findChild<QCheckBox*>(QStringLiteral("cb_receive"));
    auto* autoAccept = options.findChild<QCheckBox*>(QStringLiteral("cb_autoAcceptPaired"));
    ASSERT_TRUE(receive && autoAccept);
    EXPECT_EQ(receive->text(), "接收手机发来的文件");
    EXPECT_EQ(autoAccept->text(), "已配对手机的文件自动接收");
    EXPECT_TRUE(receive->isChecked());
    EXPECT_FALSE(autoAccept->isChecked());
    Shot(options, "receive_options.png");
    receive->setChecked(false);
    // Ok applies the unchecked switch: the setting goes off, the receiver is dropped, and its
    // former port no longer takes a loopback connection.
    options.Ok();
    EXPECT_FALSE(app->Settings().ReceiveFiles);
    EXPECT_EQ(receiving.Receiver(), nullptr);
    EXPECT_FALSE(testsupport::ConnectToLoopback(port).valid()) << "nobody listens any more";
}

}  // namespace
}  // namespace tavrin::ui::testing
