/*
 * Keeps finished catalogue reads by path, content and format, so that loads, also on several
 * threads, share one read of the same text. A call claims its unknown texts under the mutex by
 * storing futures for them, then parses them unlocked through the callback. It fulfils its own
 * promises before it waits on futures claimed by other calls, so two calls that need each other's
 * texts cannot deadlock.
 */
#include "core/gamedata/catalogue_read_cache.h"

#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tallyhorn {

struct CatalogueReadCache::State {
    // Size and hash stand for the content: a file changed under the same path gets a new key, and
    // its older read stays in the map.
    struct Key {
        std::string path;
        std::size_t size = 0;
        std::size_t hash = 0;
        bool json = false;
        auto operator<=>(const Key&) const = default;
    };
    using Shared = std::shared_future<std::shared_ptr<const Read>>;

    std::mutex mutex;
    std::map<Key, Shared> reads;
    // Counts claimed texts, so one whose read later fails stays counted.
    std::size_t read = 0;
    std::size_t reused = 0;
};

CatalogueReadCache::CatalogueReadCache() : state_(std::make_unique<State>()) {}
CatalogueReadCache::~CatalogueReadCache() = default;

std::vector<CatalogueReadCache::Read> CatalogueReadCache::read(
    const std::vector<Text>& texts,
    const std::function<std::vector<Read>(const std::vector<GameDataFile::CatalogueText>&)>& readNew) {
    std::vector<State::Shared> found(texts.size());
    std::vector<std::size_t> mine;
    std::vector<std::promise<std::shared_ptr<const Read>>> promises;
    std::vector<State::Key> keys;
    keys.reserve(texts.size());
    {
        // Hashed outside the lock: a text is megabytes.
        for (const Text& t : texts) keys.push_back({t.path, t.text.size(), std::hash<std::string_view>()(t.text), t.json});
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Also catches repeats within one call: for texts A, B, A and an empty cache, mine
            // becomes {0, 1}, the third shares the first's future, and read grows by 2, reused by
            // 1.
            if (auto it = state_->reads.find(keys[i]); it != state_->reads.end()) {
                found[i] = it->second;
                ++state_->reused;
                continue;
            }
            promises.emplace_back();
            found[i] = promises.back().get_future().share();
            state_->reads.emplace(keys[i], found[i]);
            mine.push_back(i);
            ++state_->read;
        }
    }
    if (!mine.empty()) {
        std::vector<GameDataFile::CatalogueText> unseen;
        unseen.reserve(mine.size());
        for (const std::size_t i : mine) unseen.push_back({texts[i].text, texts[i].json});
        std::vector<Read> reads;
        std::exception_ptr failure;
        try {
            reads = readNew(unseen);
            // Results are matched by position: reads[k] belongs to texts[mine[k]].
            if (reads.size() != unseen.size()) throw std::logic_error("A catalogue read gave the wrong number of reads");
        } catch (...) {
            failure = std::current_exception();
        }
        for (std::size_t k = 0; k < mine.size(); ++k) {
            // A read that failed as a whole (memory ran out) is not kept: a later load tries again.
            if (failure) {
                {
                    std::lock_guard<std::mutex> lock(state_->mutex);
                    // Erased before the promise fails, so a caller that sees the failure and
                    // retries does not find the failed entry.
                    state_->reads.erase(keys[mine[k]]);
                }
                promises[k].set_exception(failure);
                continue;
            }
            promises[k].set_value(std::make_shared<const Read>(std::move(reads[k])));
        }
        if (failure) std::rethrow_exception(failure);
    }
    // Waits for reads still running in other calls and rethrows their failure here.
    std::vector<Read> out;
    out.reserve(texts.size());
    // A copy shares the lists of the read kept: only the record's own fields are copied.
    for (const State::Shared& shared : found) out.push_back(*shared.get());
    return out;
}

std::size_t CatalogueReadCache::textsRead() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->read;
}

std::size_t CatalogueReadCache::textsReused() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->reused;
}

}  // namespace tallyhorn
