#include "platform/HostLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace npk {

namespace {

// How often an event loop with lookups under way looks for their answers.
constexpr int kPollMs = 5;

// One name being looked up on a thread of its own. The thread holds it until
// the resolver answers, however long after everybody let go that is; it
// touches nothing else, so it may outlive everything (even the exit).
struct TQuery {
  std::mutex mutex;
  bool done = false;
  THostLookupResult result;
};

THostLookupResult Resolve(const std::string& name) {
  THostLookupResult result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int state = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (state != 0) {
    result.notFound = state == EAI_NONAME || state == EAI_NODATA;
    result.error = gai_strerror(state);
    return result;
  }
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (!a->ai_addr) continue;
    QHostAddress address(a->ai_addr);
    if (address.isNull() ||
        std::find(result.addresses.begin(), result.addresses.end(), address) != result.addresses.end())
      continue;
    result.addresses.push_back(address);
  }
  freeaddrinfo(list);
  if (result.addresses.empty()) {
    result.notFound = true;
    result.error = "no address";
  }
  return result;
}

class TLookups {
 public:
  uint64_t Start(const std::string& host, THostLookupDone done) {
    TTicket t;
    t.done = std::move(done);
    const QHostAddress numeric(QString::fromStdString(host));
    if (!numeric.isNull()) {
      t.ready.addresses.push_back(numeric);
    } else {
      // A Unicode name is asked in its ASCII form, as DNS holds it.
      const QByteArray ace = QUrl::toAce(QString::fromStdString(host));
      if (ace.isEmpty() || ace.contains('\0')) {
        t.ready.notFound = true;
        t.ready.error = "not a host name";
      } else {
        t.query = QueryFor(ace.toStdString());
      }
    }
    const uint64_t ticket = ++lastTicket_;
    tickets_.emplace(ticket, std::move(t));
    Arm();
    return ticket;
  }

  void Cancel(uint64_t ticket) { tickets_.erase(ticket); }

  size_t InFlight() const {
    size_t n = 0;
    for (const auto& [name, query] : running_) {
      std::lock_guard lock(query->mutex);
      if (!query->done) ++n;
    }
    return std::max(n, tickets_.size());
  }

 private:
  struct TTicket {
    THostLookupDone done;
    std::shared_ptr<TQuery> query;  // null: answered without the resolver (ready)
    THostLookupResult ready;
  };

  // A name already being asked for is not asked again: a resolver that hangs
  // holds one thread per name, however often its cameras restart.
  std::shared_ptr<TQuery> QueryFor(const std::string& name) {
    if (auto it = running_.find(name); it != running_.end()) {
      std::lock_guard lock(it->second->mutex);
      if (!it->second->done) return it->second;
    }
    auto query = std::make_shared<TQuery>();
    running_[name] = query;
    // Detached: a lookup cannot be interrupted, and nobody waits for it; its
    // answer is dropped when nobody wants it any more.
    std::thread([query, name] {
      THostLookupResult result = Resolve(name);
      std::lock_guard lock(query->mutex);
      query->result = std::move(result);
      query->done = true;
    }).detach();
    return query;
  }

  void Arm() {
    if (!timer_) {
      // Made on the first caller's thread, whose event loop then polls.
      timer_ = new QTimer();
      timer_->setInterval(kPollMs);
      QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
    }
    if (!timer_->isActive()) timer_->start();
  }

  void Poll() {
    std::vector<std::pair<THostLookupDone, THostLookupResult>> due;
    for (auto it = tickets_.begin(); it != tickets_.end();) {
      TTicket& t = it->second;
      if (t.query) {
        std::lock_guard lock(t.query->mutex);
        if (!t.query->done) {
          ++it;
          continue;
        }
        t.ready = t.query->result;
      }
      due.emplace_back(std::move(t.done), std::move(t.ready));
      it = tickets_.erase(it);
    }
    for (auto it = running_.begin(); it != running_.end();) {
      std::lock_guard lock(it->second->mutex);
      it = it->second->done ? running_.erase(it) : std::next(it);
    }
    if (tickets_.empty()) timer_->stop();
    // After the lists are settled: a callback may start or cancel lookups.
    for (auto& [done, result] : due)
      if (done) done(result);
  }

  uint64_t lastTicket_ = 0;
  std::map<uint64_t, TTicket> tickets_;
  std::map<std::string, std::shared_ptr<TQuery>> running_;
  QTimer* timer_ = nullptr;
};

TLookups& Lookups() {
  // Never destroyed: the exit must not wait for it, nor free what a lookup
  // that never ends still holds.
  static TLookups* lookups = new TLookups();
  return *lookups;
}

}  // namespace

uint64_t LookUpHost(const std::string& host, THostLookupDone done) {
  return Lookups().Start(host, std::move(done));
}

void CancelHostLookup(uint64_t ticket) {
  Lookups().Cancel(ticket);
}

size_t HostLookupsInFlight() {
  return Lookups().InFlight();
}

}  // namespace npk
