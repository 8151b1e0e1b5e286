#pragma once
// The backend's operations: users, documents, scoreboards, buddies and groups,
// pull queues, timers, push and the social link. Each request is checked at the
// edge (key pair signature, session, typed fields, limits) and refused there
// with the protocol's error code; what passes becomes one store transaction, and
// the reply goes out once that transaction is durable.
//
// This class is the dispatcher: it checks the app's signature and the session
// in one place and hands each call to the route group of its service
// (*_routes.cpp, one file per service over the store interface).
#include "server/backend/http_types.h"
#include "server/backend/service_config.h"
#include "server/backend/store.h"

#include <memory>
#include <string>

namespace backend {

class BackendService {
public:
    BackendService(ServiceConfig config, std::shared_ptr<Store> store);
    ~BackendService();
    BackendService(const BackendService&) = delete;
    BackendService& operator=(const BackendService&) = delete;

    // Handles one request; `respond` is called exactly once, possibly on another thread.
    void handle(HttpRequest request, Responder respond);

    // Sets the base address of reset links when it became known after start.
    void set_public_url(std::string url);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend
