// Stop requests in-process: the unfinished archive is removed whatever the
// path's length, and on Windows the console's control events are stop
// requests whose handler waits (for a bounded time) until the main thread
// has removed its unfinished archive, since Windows ends the process as
// soon as the handler returns after the window is closed, at log-off and at
// shut-down.
#include "platform/folder_listing.hpp"
#include "platform/interrupt.hpp"
#include "platform/long_path.hpp"
#include "progress_line.hpp"
#include "run.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"

#ifdef _WIN32
#include "platform/windows/console_events.hpp"
#include "save_archive.hpp"

#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace sfe {
namespace {

namespace fs = std::filesystem;

// Calls `at_first_update` once the writing of an archive has begun.
class ActAtFirstUpdate : public ArchiveProgress {
public:
    explicit ActAtFirstUpdate(std::function<void()> act) : act_(std::move(act)) {}
    void start(std::uint64_t) override {}
    void update(std::uint64_t, std::string_view) override {
        if (acted_) return;
        acted_ = true;
        act_();
    }
    void finish() override {}

private:
    std::function<void()> act_;
    bool acted_ = false;
};

// No stop request leaks from one test into the next.
class StopRequests : public ::testing::Test {
protected:
    void TearDown() override {
#ifdef _WIN32
        platform::forget_stop_events();
#else
        forget_stop_request();
#endif
    }
};

TEST_F(StopRequests, AStopWhileWritingBelowALongPathLeavesNothingBehind) {
    test::ScratchDir scratch;
    // Past Windows' classic 260 characters before the store's own folders.
    fs::path deep = scratch.path();
    for (int i = 0; i < 5; ++i) deep /= std::string(60, char('a' + i));
    const fs::path root = deep / "Packages";
    const fs::path out = deep / "out";
    fs::create_directories(out);
    ASSERT_GT(out.native().size(), 300u);
    ASSERT_TRUE(fs::is_directory(platform::native_path(out)));
    test::StoreWriter store(root);
    // Several blocks of the copy: the request is noticed between two.
    store.game("Hades").user("1A_2B").container("C").file("Big", std::string(5u << 20, 'x'));
    store.write();
    ActAtFirstUpdate stop([] { request_stop(StopRequest::terminate); });
    ArchiveOptions options;
    options.folder = out;
    options.progress = &stop;
    test::TestConsole console("\n");
    try {
        run(console, root, options);
        ADD_FAILURE() << "the run was not stopped";
    } catch (const Interrupted& e) {
        EXPECT_EQ(e.request(), StopRequest::terminate);
        EXPECT_EQ(e.status(), 143);
    }
    // Listed through the platform layer: MinGW's library cannot list the
    // long path.
    for (const platform::FolderEntry& e : platform::list_folder(out))
        ADD_FAILURE() << "left behind: " << e.path.filename().string();
    EXPECT_EQ(console.out().find("Save files written"), std::string::npos) << console.out();
}

#ifdef _WIN32

TEST_F(StopRequests, EachConsoleEventIsAStopRequestWithItsStatus) {
    struct Case {
        DWORD event;
        StopRequest request;
        int status;
        bool ends_process;  // Windows ends it once the handler returns
    };
    const Case cases[] = {
        {CTRL_C_EVENT, StopRequest::ctrl_c, 130, false},
        {CTRL_BREAK_EVENT, StopRequest::ctrl_break, 149, false},
        {CTRL_CLOSE_EVENT, StopRequest::window_closed, 129, true},
        {CTRL_LOGOFF_EVENT, StopRequest::log_off, 143, true},
        {CTRL_SHUTDOWN_EVENT, StopRequest::shut_down, 143, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stop_description(c.request));
        ASSERT_EQ(platform::stop_request_of(c.event), c.request);
        EXPECT_EQ(stop_status(c.request), c.status);
        EXPECT_EQ(platform::ends_process_on_return(c.request), c.ends_process);
        // Recorded by the handler; no one cleans up here, so it gives up.
        EXPECT_FALSE(platform::handle_stop_event(c.event, 10));
        EXPECT_EQ(stop_requested(), c.request);
        try {
            check_interrupt();
            ADD_FAILURE() << "no Interrupted raised";
        } catch (const Interrupted& e) {
            EXPECT_EQ(e.status(), c.status);
        }
        platform::forget_stop_events();
    }
    // Any other event is left to the next handler, and stops nothing.
    EXPECT_FALSE(platform::stop_request_of(7).has_value());
    EXPECT_FALSE(platform::handle_stop_event(7, 10));
    EXPECT_FALSE(stop_requested().has_value());
}

// The window is closed while an archive is written: the handler (on a thread
// of its own, as Windows runs it) does not return before the main thread has
// removed the unfinished archive and says so.
TEST_F(StopRequests, ClosingTheWindowWaitsUntilTheUnfinishedArchiveIsRemoved) {
    test::ScratchDir scratch;
    test::write_file(scratch / "big", std::string(5u << 20, 'x'));
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    std::atomic<bool> handler_returned{false};
    std::atomic<bool> handled_in_time{false};
    std::atomic<bool> archive_there_on_return{true};
    std::thread handler;
    ActAtFirstUpdate close_window([&] {
        handler = std::thread([&] {
            handled_in_time = platform::handle_stop_event(CTRL_CLOSE_EVENT, 3000);
            archive_there_on_return = !fs::is_empty(out);
            handler_returned = true;
        });
        // The handler has recorded the request before the next block.
        while (!stop_requested()) std::this_thread::yield();
    });
    ArchiveOptions options;
    options.folder = out;
    options.progress = &close_window;
    try {
        write_save_archive("Hades", "26", {SaveEntry{{"Big"}, scratch / "big"}}, options);
        ADD_FAILURE() << "the writing was not stopped";
    } catch (const Interrupted& e) {
        EXPECT_EQ(e.request(), StopRequest::window_closed);
        // The handler still waits: the process would end now.
        EXPECT_FALSE(handler_returned);
        EXPECT_TRUE(fs::is_empty(out));
        stop_handled();
    }
    ASSERT_TRUE(handler.joinable());
    handler.join();
    EXPECT_TRUE(handled_in_time);
    EXPECT_FALSE(archive_there_on_return);
}

#endif

}  // namespace
}  // namespace sfe
