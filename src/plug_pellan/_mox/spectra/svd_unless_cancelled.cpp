#include "plug_pellan/_mox/spectra/svd_unless_cancelled.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "spectra/decomposition/svd_decomposition.h"

namespace mox {
namespace {

// How often the waiting job looks at its cancel flag.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

// Shared by the solving thread and the job waiting for it; whichever lets go last frees it.
struct Solve {
    std::vector<double> values;
    int rows = 0;
    int cols = 0;
    spectra::SvdDecompConfig config;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    spectra::SvdDecompResult result;
};

void solve(Solve& s)
{
    spectra::SvdDecompResult result;
    try {
        result = spectra::decomposeSvd(s.values, s.rows, s.cols, s.config);
    } catch (const std::exception& e) {
        // Nobody may be waiting: the failure is handed over like any other.
        result = {};
        result.rows = s.rows;
        result.cols = s.cols;
        result.error = e.what();
    }
    std::lock_guard lock(s.mutex);
    s.result = std::move(result);
    s.done = true;
    s.ended.notify_all();
}

}  // namespace

std::optional<spectra::SvdDecompResult> decomposeSvdUnlessCancelled(std::vector<double>& values, int rows, int cols,
                                                                    const spectra::SvdDecompConfig& config,
                                                                    const std::atomic<bool>& cancelled)
{
    if (cancelled.load()) return std::nullopt;
    auto shared = std::make_shared<Solve>();
    shared->values = std::move(values);
    shared->rows = rows;
    shared->cols = cols;
    shared->config = config;
    try {
        std::thread([shared] { solve(*shared); }).detach();
    } catch (const std::system_error&) {
        // Without a thread to spare it is made here, to its end.
        solve(*shared);
    }
    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        if (cancelled.load()) return std::nullopt;
        shared->ended.wait_for(lock, kCancelLook);
    }
    values = std::move(shared->values);
    return std::move(shared->result);
}

}  // namespace mox
