#pragma once
// Runs file writes on a thread of its own, one at a time in the order asked, so
// the game never waits for the disk (a save ends in an fdatasync, which takes
// milliseconds on a busy disk). A write asked for a file whose previous write
// has not begun yet replaces it: each write replaces the whole file, so only
// the latest one matters. flush() waits until every write asked for so far is
// done; the process-wide writer flushes when the program ends.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace serial {

class BackgroundWriter {
public:
    BackgroundWriter() = default;
    ~BackgroundWriter();  // finishes every queued write, then stops the thread
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // The writer the game's saves share.
    static BackgroundWriter& shared();

    // Queues `write` for the file `key`; it runs on the writer's thread.
    void submit(const std::string& key, std::function<void()> write);
    // Returns once every write submitted before the call has run.
    void flush();

private:
    struct Job {
        std::string key;
        std::function<void()> write;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started by the first submit
};

}  // namespace serial
