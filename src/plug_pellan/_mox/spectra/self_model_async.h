#pragma once
// Spectra self-modelling in the background: a request checks its input and
// schedules the task "selfModel" on the named task pool; the task solves and
// leaves the result in a registry, whose notify callback announces it by token
// with the two ids; the main thread takes the result out once by that token
// and stores it into the repository (handleSelfModelComplete).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/core/named_task_pool.h"
#include "spectra/self_modelling/self_model.h"
#include "spectra/self_modelling/self_model_input.h"

namespace spectra {

inline constexpr const char* kSelfModelTaskName = "selfModel";

// What the data panel asks for.
struct SelfModelAsyncArgs {
    SelfModelInput input;
    SelfModelConfig config;
    std::int32_t sourceId = -1;  // measured data the SVD was made from
    std::int32_t decompId = -1;  // the SVD decomposition the input was built from
};

// A solved (or failed) self-model waiting for the main thread.
struct FinishedSelfModel {
    SelfModelResult result;
    std::int32_t sourceId = -1;
    std::int32_t decompId = -1;
};

// Where finished results wait until taken by token. Tokens start at 1 and are
// never reused. Thread-safe; the notify callback runs on the delivering thread
// outside the lock, and never after close() has returned.
class SelfModelResultRegistry {
public:
    using Notify = std::function<void(std::uint64_t token, std::int32_t sourceId, std::int32_t decompId)>;

    void setNotify(Notify notify);
    // Keeps the result and announces it; 0 (result dropped) once closed.
    std::uint64_t deliver(FinishedSelfModel finished);
    // The result of the token, once; nothing for an unknown or taken token.
    std::optional<FinishedSelfModel> take(std::uint64_t token);
    // Drops waiting results, refuses later ones and waits for running notifies
    // (so it must not be called from inside a notify).
    void close();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::uint64_t, FinishedSelfModel> waiting_;
    std::uint64_t lastToken_ = 0;
    Notify notify_;
    int notifying_ = 0;
    bool closed_ = false;
};

// What one pool task owns: the arguments and the registry to deliver to.
struct SelfModelTask {
    SelfModelTaskArgs args;
    std::shared_ptr<SelfModelResultRegistry> registry;
};

// The sizes solveSelfModel accepts: three counts of at least 1 and arrays of
// the lengths they give.
bool selfModelInputConsistent(const SelfModelInput& input);

// Checks and schedules; an invalid input only logs a warning. Without pool
// threads the solve runs, and the result is delivered, before this returns.
void requestSelfModelAsync(SelfModelAsyncArgs args, std::shared_ptr<SelfModelResultRegistry> registry,
                           mox::ThreadPool& pool = mox::ThreadPool::instance());

// The "selfModel" task: solves and delivers. A solver exception becomes the
// result's error text, so a completion always follows.
void TP_EXECUTE_selfModel(SelfModelTask& task);

struct SelfModelCompletion {
    bool stored = false;
    // Result collections deleted, in deletion order.
    std::vector<std::int32_t> removedCollectionIds;
};

// "year.month.day hh:mm:ss" in local time (follows TZ).
std::string selfModelTimeText(std::time_t when);

// Replaces earlier self-modelling results in the repository with this one.
// Nothing changes when the result carries an error or its matrices do not
// have the shapes the solver gives.
SelfModelCompletion handleSelfModelComplete(kinetics::TraceRepository& repository, const SelfModelResult& result,
                                            int sourceId, int decompId, const SelfModelConfig& config,
                                            std::time_t now = std::time(nullptr));

}  // namespace spectra
