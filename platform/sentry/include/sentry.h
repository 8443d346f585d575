#pragma once

/* The crash-report client: options, values, events with an exception and a
 * stack trace, capture and close. Captured events are stored as envelope files
 * in the database folder and sent on a worker thread; a fatal signal writes a
 * minimal crash event that is sent at the next start.
 *
 * Ownership: a function that takes a `sentry_value_t` argument to store it
 * (`sentry_value_set_by_key`, `sentry_set_user`, `sentry_event_add_exception`,
 * `sentry_capture_event`) takes the value over; the caller must not use it again. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sentry_options_s sentry_options_t;

struct sentry_value_node;
/* A handle to a JSON-like value (object or string); a null handle is the null value. */
typedef struct sentry_value_s {
    struct sentry_value_node* node;
} sentry_value_t;

/* 16 bytes of a version-4 UUID; all zero when no event was captured. */
typedef struct sentry_uuid_s {
    unsigned char bytes[16];
} sentry_uuid_t;

sentry_options_t* sentry_options_new(void);
void sentry_options_set_dsn(sentry_options_t* options, const char* dsn);
void sentry_options_set_release(sentry_options_t* options, const char* release);
/* Accepted and kept; this client needs no external handler process. */
void sentry_options_set_handler_path(sentry_options_t* options, const char* path);
void sentry_options_set_database_path(sentry_options_t* options, const char* path);

/* Takes the options over. Creates the database folder, queues the envelopes
 * left there for sending and installs the fatal-signal handler. 0 on success. */
int sentry_init(sentry_options_t* options);
/* Waits a bounded time for the queued envelopes, then stops the worker; the
 * envelopes not sent by then stay in the database folder. Returns 0. */
int sentry_close(void);

sentry_value_t sentry_value_new_object(void);
sentry_value_t sentry_value_new_string(const char* text);
/* 0 on success; 1 when `object` is not an object (the value is dropped). */
int sentry_value_set_by_key(sentry_value_t object, const char* key, sentry_value_t value);

/* The user object of every following event. */
void sentry_set_user(sentry_value_t user);

/* An event object with a fresh event id and the current time. */
sentry_value_t sentry_value_new_event(void);
sentry_value_t sentry_value_new_exception(const char* type, const char* value);
/* Gives `value` a stack trace of the `length` addresses (innermost first), or of
 * the calling thread's stack when `addresses` is null or `length` is 0. */
void sentry_value_set_stacktrace(sentry_value_t value, void** addresses, size_t length);
void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception);
/* Stores the event as an envelope and queues it for sending. */
sentry_uuid_t sentry_capture_event(sentry_value_t event);

#ifdef __cplusplus
}
#endif
