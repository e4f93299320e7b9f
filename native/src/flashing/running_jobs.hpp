#pragma once

#include "catalogue/flasher.hpp"
#include "flashing/events.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace oriel::flashing {

enum class JobKind { single, batch };

// What is told of one running job.
struct JobListing {
    std::string port;
    std::string firmware_path;
    catalogue::Flasher flasher = catalogue::Flasher::built_in;  // a console erase or read is the built-in flasher's
    JobKind kind = JobKind::single;
    std::optional<FlashProgress> progress;               // the last one sent
    std::optional<per_board::Values> board_values = {};  // once taken
};

// The jobs this process runs, each from the moment its call is accepted to its
// end: what the cancel commands stop and what running_jobs lists.
class RunningJobs {
public:
    // A job's place in the list; the job is listed while this lives.
    class Entry {
    public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        // Requested once a cancel reaches the job, even before it has started.
        std::stop_token stop_token() const { return stop_; }
        void record(const FlashProgress& progress);
        void record(const per_board::Values& values);
        // Unlists the job now rather than when this is destroyed: a batch's
        // port leaves the list as its own job ends, not with the whole batch.
        void end();

    private:
        friend class RunningJobs;
        Entry(RunningJobs& jobs, std::uint64_t id, std::stop_token stop)
            : jobs_(&jobs), id_(id), stop_(std::move(stop)) {}

        RunningJobs* jobs_;
        std::uint64_t id_;
        std::stop_token stop_;
    };

    Entry add(JobListing listing);
    // In the order the jobs were accepted.
    std::vector<JobListing> list() const;
    // Stops every listed job of that kind.
    void cancel(JobKind kind);
    // Stops every listed job and waits until all have ended, at most `bound`;
    // false when some still run.
    bool stop_all(std::chrono::milliseconds bound);

private:
    struct Job {
        std::uint64_t id;
        JobListing listing;
        std::stop_source stop;
    };

    void remove(std::uint64_t id);
    void record(std::uint64_t id, const FlashProgress& progress);
    void record(std::uint64_t id, const per_board::Values& values);

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Job> jobs_;
    std::uint64_t next_id_ = 0;
};

// The process's one list: the commands of every window and console session share it.
RunningJobs& running_jobs();

// Passes progress on and keeps what was sent as the job's last progress.
class ListedProgress final : public ProgressSink {
public:
    ListedProgress(RunningJobs::Entry& entry, ProgressSink& out) : entry_(entry), out_(out) {}
    Result<void> progress(const FlashProgress& progress) override;
    void board(const BoardFacts& facts) override { out_.board(facts); }
    void boot(const BootReport& report) override { out_.boot(report); }
    void board_values(const per_board::Values& values) override {
        entry_.record(values);
        out_.board_values(values);
    }

private:
    RunningJobs::Entry& entry_;
    ProgressSink& out_;
};

}  // namespace oriel::flashing
