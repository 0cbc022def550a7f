#pragma once

#include <functional>

// The one call by which code below the application asks for an upload pass after a local
// write: it returns at once and the pass runs without being waited for. The application
// hands each feature that queues changes the same request (the sync worker's triggerSync);
// an empty request asks for nothing.
using SyncPassRequest = std::function<void()>;
