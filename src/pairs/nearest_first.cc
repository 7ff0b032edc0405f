#include "pairs/nearest_first.h"

#include <memory>
#include <utility>
#include <vector>

#include "pairs/report_writing.h"

namespace kestrine {
namespace {

// Puts the `count` pairs found, pair_and_place(k) giving the k-th with its
// place, each after those of nearer places and after those of its place that
// came before it: pairs as far lie together in the order found. `counts` holds
// how many pairs there are of each place, and is used up.
template <typename PairAndPlace>
void put_in_places(std::span<PortPair> all, std::size_t count, std::vector<std::uint32_t>& counts,
                   PairAndPlace pair_and_place) {
  std::uint32_t start = 0;
  for (std::uint32_t& of_place : counts) start += std::exchange(of_place, start);
  for (std::size_t k = 0; k < count; ++k) {
    const auto [pair, place] = pair_and_place(k);
    all[counts[place]++] = pair;
  }
}

// The pairs counted by distance once they are all found. Pairs that no route
// reaches count as one warp beyond the farthest pair. Each distance is looked
// up once: on worst-65535 that took a third off the time.
void sort_by_distance(PairList& pairs, const WarpDistances& distances) {
  const std::span<PortPair> all = pairs.reorderable();
  std::vector<std::uint16_t> places(all.size());
  unsigned farthest = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    places[k] = pair_distance(distances, all[k]);
    if (places[k] != WarpDistances::kUnreached) farthest = std::max<unsigned>(farthest, places[k]);
  }
  // The farthest is at most 65534, so the unreached take a place of their own.
  std::vector<std::uint32_t> counts(farthest + 2u, 0);
  for (std::uint16_t& place : places) {
    if (place == WarpDistances::kUnreached) place = static_cast<std::uint16_t>(farthest + 1u);
    ++counts[place];
  }
  const std::vector<PortPair> found(all.begin(), all.end());
  put_in_places(all, found.size(), counts, [&](std::size_t k) {
    return std::pair{found[k], places[k]};
  });
}

}  // namespace

// The distances of the pairs, looked up as the search finds them, as a
// report's lines are put as found: at the search's end only their places in
// the order are left to find.
class NearestFirst::Places final : public ReportLines {
 public:
  explicit Places(NearestFirst& nearest) : nearest_(nearest) {}

  std::size_t group() const override { return 1; }

  bool put(const PortPair* pairs, std::size_t from, std::size_t to,
           const std::atomic<bool>&) override {
    if (from == to) return true;
    if (counts_.empty()) {
      nearest_.finding_->wait();
      counts_.assign(std::size_t{WarpDistances::kUnreached} + 1, 0);
    }
    for (std::size_t k = from; k < to; ++k) {
      if (kept_ % kChunk == 0) chunks_.push_back(std::make_unique<Chunk>());
      Chunk& chunk = *chunks_.back();
      const std::uint16_t distance = pair_distance(nearest_.distances_, pairs[k]);
      chunk.pairs[kept_ % kChunk] = pairs[k];
      chunk.places[kept_ % kChunk] = distance;
      ++counts_[distance];
      ++kept_;
    }
    return true;
  }

  bool finish() override { return true; }

  // Once the following has ended. A distance is its own place: the
  // unreached have the last.
  void order(PairList& pairs) {
    put_in_places(pairs.reorderable(), kept_, counts_, [this](std::size_t k) {
      const Chunk& chunk = *chunks_[k / kChunk];
      return std::pair{chunk.pairs[k % kChunk], chunk.places[k % kChunk]};
    });
  }

 private:
  // The pairs as found, in blocks that stay where they are as more come.
  static constexpr std::size_t kChunk = 16384;
  struct Chunk {
    PortPair pairs[kChunk];
    std::uint16_t places[kChunk];  // the distance of each
  };

  NearestFirst& nearest_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t kept_ = 0;
  std::vector<std::uint32_t> counts_;  // by distance; none until the distances are found
};

NearestFirst::NearestFirst(const SectorTable& table, std::uint16_t sector)
    : sector_(sector), in_universe_(sector <= table.size()) {
  // The distances take about half a millisecond on 65535 sectors, which a
  // thread of their own takes off the run. With one processor it would only
  // take turns with the run, and on a small universe it costs more to start
  // than the distances take.
  if (!in_universe_) return;
  if (table.size() < ReportWriting::kBesideFrom || processors() < 2) {
    distances_ = WarpDistances(table, sector_);
  } else {
    finding_.emplace([this, &table] { distances_ = WarpDistances(table, sector_); });
  }
}

FoundPairs NearestFirst::found() {
  // The following wakes for so many more pairs: what is left of them at the
  // search's end takes some tens of microseconds.
  constexpr std::size_t kWakeStep = 8192;
  if (!finding_) return {};
  auto places = std::make_unique<Places>(*this);
  places_ = places.get();
  following_.emplace(
      std::move(places),
      [this](const PairList& pairs) {
        places_->put(pairs.pairs().data(), 0, pairs.count(), std::atomic<bool>{false});
      },
      kWakeStep);
  return [this](std::span<const PortPair> so_far) { following_->found(so_far); };
}

std::string NearestFirst::order(PairList& pairs) {
  const std::string sector = std::to_string(sector_);
  if (!in_universe_) return "Sector " + sector + " is outside the universe.";
  if (following_) following_->finish(pairs);
  if (finding_) finding_->wait();
  if (following_) {
    places_->order(pairs);
  } else if (pairs.count() > 1) {
    sort_by_distance(pairs, distances_);
  }
  const std::uint16_t distance =
      pairs.count() == 0 ? WarpDistances::kUnreached : pair_distance(distances_, pairs[0]);
  if (distance == WarpDistances::kUnreached)
    return "No pair can be reached from sector " + sector + ".";
  return "Nearest pair to sector " + sector + ": " + std::to_string(pairs[0].primary) + " and " +
         std::to_string(pairs[0].partner) + ", " + std::to_string(distance) +
         (distance == 1 ? " warp away." : " warps away.");
}

}  // namespace kestrine
