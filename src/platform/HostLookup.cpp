#include "platform/HostLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>

namespace npk {

namespace {

// How often an event loop with lookups under way asks the resolver.
constexpr int kPollMs = 5;

struct TRequest {
  uint64_t ticket = 0;
  THostLookupDone done;  // empty once cancelled
  std::string name;      // what the resolver is asked (ASCII)
  addrinfo hints{};
  gaicb block{};
  bool asked = false;  // handed to the resolver; its memory is the resolver's until it answers
  THostLookupResult ready;
  bool answered = false;  // without the resolver (a numeric address, a name that cannot be asked)
};

class TLookups {
 public:
  uint64_t Start(const std::string& host, THostLookupDone done) {
    auto r = std::make_unique<TRequest>();
    r->ticket = ++lastTicket_;
    r->done = std::move(done);
    const QHostAddress numeric(QString::fromStdString(host));
    if (!numeric.isNull()) {
      r->ready.addresses.push_back(numeric);
      r->answered = true;
    } else {
      // A Unicode name is asked in its ASCII form, as DNS holds it.
      const QByteArray ace = QUrl::toAce(QString::fromStdString(host));
      if (ace.isEmpty() || ace.contains('\0')) {
        r->ready.notFound = true;
        r->ready.error = "not a host name";
        r->answered = true;
      } else {
        r->name = ace.toStdString();
        r->hints.ai_family = AF_UNSPEC;
        r->hints.ai_socktype = SOCK_STREAM;
        r->block.ar_name = r->name.c_str();
        r->block.ar_request = &r->hints;
        gaicb* list[1] = {&r->block};
        const int asked = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
        if (asked == 0) {
          r->asked = true;
        } else {
          r->ready.error = gai_strerror(asked);
          r->answered = true;
        }
      }
    }
    const uint64_t ticket = r->ticket;
    requests_.push_back(std::move(r));
    Arm();
    return ticket;
  }

  void Cancel(uint64_t ticket) {
    for (auto& r : requests_)
      if (r->ticket == ticket) r->done = nullptr;
  }

  size_t InFlight() const { return requests_.size(); }

 private:
  void Arm() {
    if (!timer_) {
      // Made on the first caller's thread, whose event loop then polls. Never
      // destroyed: requests may outlive everything (see Poll).
      timer_ = new QTimer();
      timer_->setInterval(kPollMs);
      QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
    }
    if (!timer_->isActive()) timer_->start();
  }

  void Poll() {
    std::vector<std::pair<THostLookupDone, THostLookupResult>> due;
    for (auto it = requests_.begin(); it != requests_.end();) {
      TRequest& r = **it;
      if (r.asked) {
        const int state = gai_error(&r.block);
        if (state == EAI_INPROGRESS) {
          ++it;
          continue;
        }
        r.ready = ResultOf(r.block, state);
        if (r.block.ar_result) freeaddrinfo(r.block.ar_result);
        r.block.ar_result = nullptr;
      }
      if (r.done) due.emplace_back(std::move(r.done), std::move(r.ready));
      it = requests_.erase(it);
    }
    if (requests_.empty()) timer_->stop();
    // After the list is settled: a callback may start or cancel lookups.
    for (auto& [done, result] : due) done(result);
  }

  static THostLookupResult ResultOf(const gaicb& block, int state) {
    THostLookupResult result;
    if (state != 0) {
      result.notFound = state == EAI_NONAME || state == EAI_NODATA;
      result.error = gai_strerror(state);
      return result;
    }
    for (const addrinfo* a = block.ar_result; a; a = a->ai_next) {
      if (!a->ai_addr) continue;
      QHostAddress address(a->ai_addr);
      if (address.isNull() ||
          std::find(result.addresses.begin(), result.addresses.end(), address) != result.addresses.end())
        continue;
      result.addresses.push_back(address);
    }
    if (result.addresses.empty()) {
      result.notFound = true;
      result.error = "no address";
    }
    return result;
  }

  uint64_t lastTicket_ = 0;
  std::vector<std::unique_ptr<TRequest>> requests_;
  QTimer* timer_ = nullptr;
};

TLookups& Lookups() {
  // Deliberately never destroyed: the resolver may still write into a
  // request that was cancelled when the process exits, and exit must not wait
  // for it (nor free what it writes to).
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
