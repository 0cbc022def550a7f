#pragma once

// The kinds of error, in one place. A screen tells failures apart by `FailureKind`; the storage
// kind says why the application's data could not be written (`StorageProblem`), and a failed
// request says how it failed on the wire (`ApiErrorKind`, which `Failure::fromApi` reads through
// the request's code). None of them carries a sentence: a screen words a kind with
// `failureText` (core/error/failure.h), in its own language.

// What went wrong, as far as a screen or the sync worker tells the cases apart.
enum class FailureKind {
    offline,            // the server could not be reached
    timeout,            // the server did not answer in time
    unauthorised,       // the session is over: sign in again
    forbidden,          // the user may not do that
    notFound,           // the thing is no longer there
    conflict,           // the server refused it against what it holds (stock, duplicates)
    invalidInput,       // what was given was refused (by the server, or before sending)
    server,             // the server failed (5xx) or answered something unreadable
    storage,            // the local database or store could not be read or written
    dependencyNotReady, // an upload needs a record that has not reached the server yet: it waits
    unknown,            // anything else
};

// Why the application's own data cannot be written, as far as the system tells.
enum class StorageProblem {
    none,         // nothing known: no failure, or one of another kind
    noSpace,      // the disk is full (or the database has reached its size limit)
    noPermission, // the data folder or its files may not be written
};

// How a request failed on the wire (the REST client's own classification).
enum class ApiErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // a reply whose status is outside 200 to 299 (the reply is attached)
    cancel,
    connectionError, // the server could not be reached, or the connection broke
    unknown,
};
