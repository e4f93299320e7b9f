/*
 * Keeps the list of running jobs behind one mutex. Adding a job hands its owner an entry, which
 * writes progress and board values back by job id and takes the job off the list when it is ended
 * or destroyed. Cancelling only requests a stop: the job stays listed until its entry lets go, and
 * that is what wakes a waiting stop_all.
 */
#include "flashing/running_jobs.hpp"

#include <algorithm>
#include <utility>

namespace oriel::flashing {

// The moved-from entry is left without a list, so its destructor does not unlist the job the new
// entry now stands for.
RunningJobs::Entry::Entry(Entry&& other) noexcept
    : jobs_(std::exchange(other.jobs_, nullptr)), id_(other.id_), stop_(std::move(other.stop_)) {}

RunningJobs::Entry::~Entry() { end(); }

void RunningJobs::Entry::end() {
    // The pointer is cleared first, so a second end(), or the destructor after it, does nothing.
    if (jobs_) std::exchange(jobs_, nullptr)->remove(id_);
}

void RunningJobs::Entry::record(const FlashProgress& progress) {
    if (jobs_) jobs_->record(id_, progress);
}

void RunningJobs::Entry::record(const per_board::Values& values) {
    if (jobs_) jobs_->record(id_, values);
}

RunningJobs::Entry RunningJobs::add(JobListing listing) {
    std::lock_guard lock(mutex_);
    const auto id = next_id_++;
    auto& job = jobs_.emplace_back(Job{id, std::move(listing), {}});
    return Entry(*this, id, job.stop.get_token());
}

std::vector<JobListing> RunningJobs::list() const {
    std::lock_guard lock(mutex_);
    std::vector<JobListing> listings;
    listings.reserve(jobs_.size());
    for (const auto& job : jobs_) listings.push_back(job.listing);
    return listings;
}

void RunningJobs::cancel(JobKind kind) {
    std::lock_guard lock(mutex_);
    for (auto& job : jobs_) {
        if (job.listing.kind == kind) job.stop.request_stop();
    }
}

bool RunningJobs::stop_all(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    for (auto& job : jobs_) job.stop.request_stop();
    // The wait gives up the mutex while it sleeps; otherwise remove() could not take it and the
    // list would never empty.
    return ended_.wait_for(lock, bound, [this] { return jobs_.empty(); });
}

void RunningJobs::remove(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [id](const Job& job) { return job.id == id; });
    }
    ended_.notify_all();
}

void RunningJobs::record(std::uint64_t id, const FlashProgress& progress) {
    std::lock_guard lock(mutex_);
    // Looked up by id, not by position, because removing an earlier job shifts the ones after it.
    const auto job = std::ranges::find(jobs_, id, &Job::id);
    if (job != jobs_.end()) job->listing.progress = progress;
}

void RunningJobs::record(std::uint64_t id, const per_board::Values& values) {
    std::lock_guard lock(mutex_);
    const auto job = std::ranges::find(jobs_, id, &Job::id);
    if (job != jobs_.end()) job->listing.board_values = values;
}

RunningJobs& running_jobs() {
    static RunningJobs jobs;
    return jobs;
}

Result<void> ListedProgress::progress(const FlashProgress& progress) {
    auto sent = out_.progress(progress);
    // Progress that failed to send is not kept, so the list shows only what the sink accepted.
    if (sent) entry_.record(progress);
    return sent;
}

}  // namespace oriel::flashing
