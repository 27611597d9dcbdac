/*
 * Implements a signal whose slot list lives in a separately owned block: the signal holds the
 * strong reference, and a connection holds a weak one plus the id of its slot. connect() adds a
 * slot and hands out that pair; destroying the connection takes the slot out again, so the caller
 * must keep it for as long as it wants to be called. Signal and connections may therefore end in
 * either order. The block's mutex covers the list, the id counter and the blocked flag.
 */
#pragma once
// A small signal: slots connected in order, called synchronously on the
// emitting thread. Emission copies the slot list under the signal's mutex and
// calls the copies outside it, so a slot may connect or disconnect others.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mox::session {

template <class... Args>
class Signal {
    struct Slot {
        std::uint64_t id = 0;
        // Shared so that the list copy in emit() copies pointers, not callables, and keeps a
        // callable alive when its slot is disconnected during the emission.
        std::shared_ptr<std::function<void(Args...)>> fn;
    };
    struct Core {
        std::mutex mutex;
        std::vector<Slot> slots;
        // Starts at 1, so the id 0 of an empty or disconnected connection matches no slot.
        std::uint64_t nextId = 1;
        bool blocked = false;
    };

public:
    // Disconnects its slot when destroyed; a connection that outlives its signal
    // does nothing.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}
        Connection& operator=(Connection&& other) noexcept
        {
            if (this != &other) {
                // Without this the old id would be overwritten and its slot could no longer be
                // disconnected on its own.
                disconnect();
                core_ = std::move(other.core_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        ~Connection() { disconnect(); }

        void disconnect()
        {
            // The strong reference keeps the mutex alive until the guard has released it, even
            // when the signal is destroyed meanwhile.
            if (auto core = core_.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase_if(core->slots, [this](const Slot& s) { return s.id == id_; });
            }
            core_.reset();
            id_ = 0;
        }
        bool connected() const
        {
            auto core = core_.lock();
            if (!core) return false;
            std::lock_guard lock(core->mutex);
            for (const Slot& s : core->slots)
                if (s.id == id_) return true;
            return false;
        }

    private:
        friend class Signal;
        Connection(std::weak_ptr<Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
        std::weak_ptr<Core> core_;
        std::uint64_t id_ = 0;
    };

    Signal() : core_(std::make_shared<Core>()) {}
    ~Signal() { disconnectAll(); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> slot)
    {
        std::lock_guard lock(core_->mutex);
        const std::uint64_t id = core_->nextId++;
        core_->slots.push_back({id, std::make_shared<std::function<void(Args...)>>(std::move(slot))});
        return Connection(core_, id);
    }

    void disconnectAll()
    {
        std::lock_guard lock(core_->mutex);
        core_->slots.clear();
    }

    void setBlocked(bool blocked)
    {
        std::lock_guard lock(core_->mutex);
        core_->blocked = blocked;
    }
    bool blocked() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->blocked;
    }
    std::size_t slotCount() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->slots.size();
    }

    void emit(Args... args) const
    {
        std::vector<Slot> copy;
        {
            std::lock_guard lock(core_->mutex);
            // A blocked emission is dropped, not queued; unblocking replays nothing.
            if (core_->blocked) return;
            copy = core_->slots;
        }
        // The arguments are passed on without moving them, since a later slot must see the same
        // values. An empty function is skipped because calling it would throw.
        for (const Slot& s : copy)
            if (*s.fn) (*s.fn)(args...);
    }
    void operator()(Args... args) const { emit(args...); }

private:
    std::shared_ptr<Core> core_;
};

}  // namespace mox::session
