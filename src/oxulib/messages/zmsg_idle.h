#pragma once
// What the frame loop asks of the message queue to sleep while nothing
// happens: whether messages ran, when the next one is due, and a wake-up call
// for messages queued by other threads.

// Messages run by zMsgDispatch since the start (main thread).
unsigned long zMsgRunCount();

// Seconds until the first queued message is due at a dispatch (0 when one is
// due now or counts frames down; infinity when the queue is empty). Main thread.
double zMsgQueueSecondsUntilDue(double now);

// Called after every message queued, on the queueing thread; null removes it.
void zMsgSetQueuedHook(void (*hook)());
