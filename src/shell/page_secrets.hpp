#pragma once

#include "sys/result.hpp"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace quillfrost_hub::shell {

// Which secrets the bridge accepts. A load that starts gets a fresh secret for the document it
// may commit, but the page on screen keeps its own until another document is committed in its
// place: a load that is answered 204, fails, turns into a download or is cancelled commits
// nothing and changes nothing for the page. A page that comes back from the back/forward
// cache is the same document as before and still holds the secret it was given then.
// The web view hands script changes to its web content process later than they are made, so a
// response that wins the race commits a document holding the secret of the page it replaces:
// a committed page is accepted with every secret it may hold until it proves which it holds,
// and from then on with that one alone. No page of another origin or frame ever holds one.
// Every backend keeps one for its window and feeds it the same events of its web view.
class PageSecrets {
public:
    // Gives the fresh secret of one load, or why none could be made. It must be unguessable:
    // a page of another origin that guessed it could call every command.
    using SecretSource = std::function<Result<std::string>()>;

    explicit PageSecrets(SecretSource fresh_secret);

    // Called when a load starts: the secret to give the document it may commit. An error when
    // no secret can be made; the document then gets none.
    Result<std::string> issue();

    // Called when a document was committed for a history entry. `revisited` says that the
    // entry is an older one the window goes back (or forward) to, so the document may be the
    // one kept in the back/forward cache.
    void commit(const void* history_entry, bool revisited);

    // Forgets what is remembered for history entries that are gone.
    void keep_only(const std::set<const void*>& live_history_entries);

    // Whether a message with this secret comes from the page on screen. The first secret the
    // page proves to hold is from then on the only one accepted for it.
    bool admit(const std::string& secret);

private:
    SecretSource m_fresh_secret;
    mutable std::mutex m_mutex;
    // The secrets a document committed now may hold, oldest first: each one installed since
    // the oldest that the page on screen may hold. Only the newest is in the script, but a
    // document may have been made before the later changes reached its process.
    std::deque<std::string> m_installed;
    std::set<std::string> m_on_screen;
    const void* m_on_screen_entry { nullptr };
    std::map<const void*, std::set<std::string>> m_by_history_entry;
};

}
