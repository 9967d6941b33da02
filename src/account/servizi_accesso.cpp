/*
 * Holds the installed sign-in services and the queue that brings their completions to the main
 * thread. Getters hand out shared_ptr copies, null when nothing is installed, so a caller's
 * service survives a reset. Any thread may post; the queued functions run in order on the thread
 * that calls drain. Services and queue have separate mutexes, so a post never waits for a service
 * lookup.
 */
#include "account/servizi_accesso.hpp"

#include <deque>
#include <utility>

namespace pig::account {

namespace {
struct Coda {
    std::mutex m;
    std::deque<std::function<void()>> q;
};
struct Installati {
    std::mutex m;
    std::shared_ptr<IGoogleSignIn> google, test;
    std::shared_ptr<IAppleSignIn> apple;
    std::shared_ptr<IAuthService> auth;
};
// One object, so that at exit the services (whose workers may still post) go before the queue.
struct Stato {
    Coda coda;
    Installati installati;
};
Stato& stato() {
    // Built on first use, which the language makes thread-safe.
    static Stato s;
    return s;
}
Installati& installati() {
    return stato().installati;
}
Coda& coda() {
    return stato().coda;
}
}  // namespace

void ServiziAccesso::installa(std::shared_ptr<IGoogleSignIn> google,
                              std::shared_ptr<IAppleSignIn> apple,
                              std::shared_ptr<IAuthService> auth) {
    auto& i = installati();
    std::lock_guard lock(i.m);
    i.google = std::move(google);
    i.apple = std::move(apple);
    i.auth = std::move(auth);
}
void ServiziAccesso::installa_test(std::shared_ptr<IGoogleSignIn> test) {
    auto& i = installati();
    std::lock_guard lock(i.m);
    i.test = std::move(test);
}
std::shared_ptr<IGoogleSignIn> ServiziAccesso::google() {
    auto& i = installati();
    std::lock_guard lock(i.m);
    return i.google;
}
std::shared_ptr<IGoogleSignIn> ServiziAccesso::test() {
    auto& i = installati();
    std::lock_guard lock(i.m);
    return i.test;
}
std::shared_ptr<IAppleSignIn> ServiziAccesso::apple() {
    auto& i = installati();
    std::lock_guard lock(i.m);
    return i.apple;
}
std::shared_ptr<IAuthService> ServiziAccesso::DefaultInstance() {
    auto& i = installati();
    std::lock_guard lock(i.m);
    return i.auth;
}
void ServiziAccesso::reset() {
    // Released outside the lock: a service's destructor may join a worker that posts.
    std::shared_ptr<IGoogleSignIn> g, t;
    std::shared_ptr<IAppleSignIn> a;
    std::shared_ptr<IAuthService> s;
    {
        auto& i = installati();
        std::lock_guard lock(i.m);
        // The moves leave the members null, so later lookups find no service.
        g = std::move(i.google);
        t = std::move(i.test);
        a = std::move(i.apple);
        s = std::move(i.auth);
    }
}

void CompletamentiPrincipali::post(std::function<void()> f) {
    auto& c = coda();
    std::lock_guard lock(c.m);
    c.q.push_back(std::move(f));
}

void CompletamentiPrincipali::drain() {
    std::deque<std::function<void()>> pronti;
    {
        auto& c = coda();
        std::lock_guard lock(c.m);
        // Taking the whole queue at once lets the functions run without the lock. One that posts
        // again does not deadlock, and its new entry waits for the next drain.
        pronti.swap(c.q);
    }
    for (auto& f : pronti) f();
}

void CompletamentiPrincipali::reset() {
    // Declared before the lock, so it is destroyed after the unlock: the dropped functions are
    // never run, and whatever their captures release may post without deadlock.
    std::deque<std::function<void()>> via;
    auto& c = coda();
    std::lock_guard lock(c.m);
    via.swap(c.q);
}

}  // namespace pig::account
