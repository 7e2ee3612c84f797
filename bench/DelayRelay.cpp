/*
 * Relays TCP connections between two loopback ports, delaying the bytes as a slower link would and
 * counting connections, bytes and round trips. The constructor opens the listener and starts one
 * thread, which does all the socket work in run() until the destructor wakes and joins it. What is
 * read in one direction waits in a queue with a due time and is sent on when that has come. Other
 * threads set the link and read the counters while it runs; the counts by connection are guarded
 * by a mutex.
 */
#include "DelayRelay.h"

#include "BenchLedger.h"

#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velmora::bench {

namespace {

using Clock = std::chrono::steady_clock;

// One read of a socket at most; a direction holding more than kMostHeld
// bytes not yet delivered reads no more until it has delivered some, as a
// link's buffer would fill.
constexpr std::size_t kReadSize = 64 * 1024;
// Checked before a read, so a direction can go over it by almost one kReadSize.
constexpr std::size_t kMostHeld = 4 * 1024 * 1024;

void nonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Nagle's algorithm could hold back small writes until an acknowledgement arrives, adding a
    // delay on top of the one set.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    return address;
}

// `sent` counts the bytes already passed on, so a chunk that was sent in part goes on from there.
struct Chunk {
    Clock::time_point at; // when it reaches the other end
    std::string bytes;
    std::size_t sent = 0;
};

// One direction of a connection: what was read from `from` and is held
// until it is due at `to`.
struct Direction {
    // `heldBytes` is the unsent part of all chunks in `held`. `lastAt` is the due time of the
    // newest chunk; due times never decrease along the queue, so looking at its front is enough.
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    std::size_t heldBytes = 0;
    Clock::time_point lastAt{};
    bool ended = false;    // `from` sent all it will
    bool shutDown = false; // and `to` was told so
};

// The client socket is both up.from and down.to, the server socket both down.from and up.to.
// Closing the two `from` sides therefore closes each socket once.
struct Pipe {
    qint64 serial = 0;
    Direction up;   // client to server
    Direction down; // server to client
    enum class Turn { None, Up, Down } last = Turn::None;
    bool broken = false;
};

} // namespace

// A list keeps each Pipe at its address while others are added, which the pointers gathered in
// run() rely on. The mutex covers `perConnection` alone; the pipes belong to the relay thread
// while it runs.
struct DelayRelay::State {
    std::list<Pipe> pipes;
    std::mutex perMutex;
    std::vector<qint64> perConnection; // round trips by connection serial
};

DelayRelay::DelayRelay(int targetPort) : m_state(std::make_unique<State>()) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(m_wake) != 0)
        die(QStringLiteral("the relay cannot listen on 127.0.0.1"));
    // The bind asked for port 0, which lets the system choose a free one; getsockname has since
    // written the chosen port into `address`.
    m_port = ntohs(address.sin_port);
    // The accept loop in run() ends when accept finds no more clients, which needs a listener that
    // does not block.
    nonBlocking(m_listener);
    m_targetPort = targetPort;
    // Started last, because run() uses the listener, the wake pipe and the target port from the
    // beginning.
    m_thread = std::thread([this] { run(); });
}

DelayRelay::~DelayRelay() {
    const char stop = 's';
    if (::write(m_wake[1], &stop, 1) != 1)
        ::close(m_wake[1]);
    // The thread uses the pipes until run() returns, so their sockets are closed after the join.
    // Bytes still held are dropped.
    m_thread.join();
    for (Pipe& p : m_state->pipes) {
        ::close(p.up.from);
        ::close(p.down.from);
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// Each direction gets half the round trip: 25 ms become 12500 us. A rate of 0 or less means no
// limit. Chunks already held keep their due times.
void DelayRelay::setLink(int roundTripMs, qint64 bytesPerSecond) {
    m_halfDelayUs = qint64(roundTripMs) * 1000 / 2;
    m_rate = bytesPerSecond;
}

// The counters are loaded one after another, so a mark taken while data flows is not a snapshot of
// a single moment.
DelayRelay::Mark DelayRelay::mark() const {
    Mark m;
    m.roundTrips = m_roundTrips.load();
    m.connections = m_connections.load();
    m.toServer = m_toServer.load();
    m.toClient = m_toClient.load();
    return m;
}

DelayRelay::Mark DelayRelay::since(const Mark& before) const {
    Mark m = mark();
    m.roundTrips -= before.roundTrips;
    m.connections -= before.connections;
    m.toServer -= before.toServer;
    m.toClient -= before.toClient;
    return m;
}

std::vector<qint64> DelayRelay::perConnection() const {
    std::lock_guard lock(m_state->perMutex);
    return m_state->perConnection;
}

void DelayRelay::run() {
    State& s = *m_state;
    // a chunk read now: when it is due at the other end
    const auto dueAt = [this](Direction& d, std::size_t size) {
        const qint64 rate = m_rate.load();
        // Time the chunk occupies the link. At 1000000 bytes a second, 50000 bytes take 50 ms.
        // With a half delay of 10 ms, two such chunks read together are due after 60 and 110 ms,
        // the second queuing behind the first.
        const auto onWire = std::chrono::microseconds(rate > 0 ? qint64(size) * 1000000 / rate : 0);
        const auto at =
            std::max(Clock::now() + std::chrono::microseconds(m_halfDelayUs.load()) + onWire,
                     d.lastAt + onWire);
        d.lastAt = at;
        return at;
    };
    const auto countTurn = [this, &s](Pipe& p, Pipe::Turn to) {
        // A round trip counts when server bytes follow client bytes. Up, up, down, down, up, down
        // makes 2; a server that speaks first adds none.
        if (to == Pipe::Turn::Down && p.last == Pipe::Turn::Up) {
            ++m_roundTrips;
            std::lock_guard lock(s.perMutex);
            ++s.perConnection[std::size_t(p.serial)];
        }
        p.last = to;
    };
    // reads what `d.from` has; marks the direction ended when nothing more
    // will come
    const auto readFrom = [&](Pipe& p, Direction& d, bool up) {
        char buffer[kReadSize];
        const ssize_t n = ::recv(d.from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            countTurn(p, up ? Pipe::Turn::Up : Pipe::Turn::Down);
            (up ? m_toServer : m_toClient) += n;
            d.held.push_back(Chunk{dueAt(d, std::size_t(n)), std::string(buffer, std::size_t(n))});
            d.heldBytes += std::size_t(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // Reached on an orderly end (0 bytes) and on a real error. "Nothing there yet" and an
            // interrupted call leave the direction open for the next pass.
            d.ended = true;
        }
    };
    // delivers what is due; false when the other end is gone
    const auto deliver = [](Direction& d, Clock::time_point now) {
        while (!d.held.empty() && d.held.front().at <= now) {
            Chunk& c = d.held.front();
            const ssize_t n = ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.sent += std::size_t(n);
            d.heldBytes -= std::size_t(n);
            // The receiver's buffer is full; the rest stays at the front until poll reports room.
            if (c.sent < c.bytes.size())
                return true;
            d.held.pop_front();
        }
        // The end is passed on only after the last held byte, and only for this direction, so the
        // other one can still carry an answer.
        if (d.ended && d.held.empty() && !d.shutDown) {
            ::shutdown(d.to, SHUT_WR);
            d.shutDown = true;
        }
        return true;
    };

    std::vector<pollfd> fds;
    std::vector<Pipe*> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (Pipe& p : s.pipes) {
            for (Direction* d : {&p.up, &p.down}) {
                // an ended side is left out: poll would report its hang-up
                // again and again
                const bool reading = !d->ended && d->heldBytes < kMostHeld;
                // poll skips an fd of -1, but the entry keeps its place, so `owners` stays in step
                // with `fds`. The POLLOUT entries below have no owner: they only end the wait, as
                // delivery goes through all pipes anyway.
                fds.push_back({d->ended ? -1 : d->from, short(reading ? POLLIN : 0), 0});
                owners.push_back(&p);
                if (!d->held.empty()) {
                    if (d->held.front().at <= now)
                        fds.push_back({d->to, POLLOUT, 0}), owners.push_back(nullptr);
                    else
                        next = std::min(next, d->held.front().at);
                }
            }
        }
        const auto waitUs =
            std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
        // poll's ms, rounded up so a chunk is never sent early
        ::poll(fds.data(), fds.size(), int((waitUs + 999) / 1000));
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    break;
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                // The connect is made while the socket still blocks, so its outcome is known here.
                // If it fails, the client is closed and gets no serial.
                const sockaddr_in target = loopback(m_targetPort);
                if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target),
                                            sizeof target) != 0) {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                    continue;
                }
                nonBlocking(client);
                nonBlocking(server);
                Pipe& p = s.pipes.emplace_back();
                // The serial is the count before this connection, hence its index in
                // `perConnection`; the push and the increment below must stay paired.
                p.serial = m_connections.load();
                p.up.from = p.down.to = client;
                p.down.from = p.up.to = server;
                {
                    std::lock_guard lock(s.perMutex);
                    s.perConnection.push_back(0);
                }
                ++m_connections;
                ++m_open;
            }
        }
        // Entries 0 and 1 are the wake pipe and the listener, so the owner of entry k is at k - 2.
        for (std::size_t k = 2; k < fds.size(); ++k) {
            Pipe* p = owners[k - 2];
            if (!p || fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const bool up = fds[k].fd == p->up.from;
            Direction& d = up ? p->up : p->down;
            if (!d.ended)
                readFrom(*p, d, up);
        }
        // Read anew, since chunks may have come due during the wait.
        const Clock::time_point after = Clock::now();
        for (auto it = s.pipes.begin(); it != s.pipes.end();) {
            Pipe& p = *it;
            if (!deliver(p.up, after) || !deliver(p.down, after))
                p.broken = true;
            // Tested after deliver, so both ends have already been told of the shutdown when the
            // sockets are closed.
            const bool done =
                p.up.ended && p.down.ended && p.up.held.empty() && p.down.held.empty();
            if (p.broken || done) {
                ::close(p.up.from);
                ::close(p.down.from);
                --m_open;
                it = s.pipes.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace velmora::bench
