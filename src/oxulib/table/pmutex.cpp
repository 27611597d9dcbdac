/*
 * Wraps a default pthread mutex and hands any error code from creating, locking or unlocking it to
 * ZASSERT instead of returning it.
 */
#include "oxulib/table/pmutex.h"

#include "oxulib/debug/zassert.h"

PMutex::PMutex() {
    const int rc = pthread_mutex_init(&mutex_, nullptr);
    ZASSERT(rc == 0 && "mutex init failed");
}

PMutex::~PMutex() { pthread_mutex_destroy(&mutex_); }

void PMutex::lock() {
    const int rc = pthread_mutex_lock(&mutex_);
    ZASSERT(rc == 0 && "mutex lock failed");
}

void PMutex::unlock() {
    const int rc = pthread_mutex_unlock(&mutex_);
    ZASSERT(rc == 0 && "mutex unlock failed");
}
