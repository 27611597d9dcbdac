#pragma once
// A plain (non-recursive) POSIX mutex whose failures are programming errors.

#include <pthread.h>

class PMutex {
public:
    PMutex();
    ~PMutex();
    PMutex(const PMutex&) = delete;
    PMutex& operator=(const PMutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};
