#pragma once
// qvUI::NewestAnswer: which answer a page shows when its requests overlap (a tab clicked again,
// the tray opening the window, a sign-in) and their answers come back in any order. Each request
// takes a number as it starts; an answer is shown only when no later request's answer has been
// shown already. So an older answer never replaces a newer one, and while the newer request is
// still out (or when it fails) the older answer is shown.
//
//     const unsigned asked = m_countersAnswer.ask();     // as the request starts
//     ...                                                // its answer, back on the GUI thread:
//     if (!m_countersAnswer.take(asked)) return;         // a later request's answer shows
//
// Ownership and threads: a member of the page's owner, used on the GUI thread only.
namespace qvUI {

class NewestAnswer {
public:
    // The number of a request about to start: higher than every number given before.
    unsigned ask();
    // True when the answer of request `asked` is to be shown, which it then is from now on;
    // false when a later request's answer is shown already.
    bool take(unsigned asked);
    // True when a later request's answer is shown already (a failure of request `asked` then
    // has nothing to say either).
    bool superseded(unsigned asked) const { return asked < m_shown; }
    // Every request asked for so far is superseded: their answers are dropped (at a sign-out, the
    // answers still out are the previous account's).
    void dropOutstanding() { m_shown = ++m_asked; }

private:
    unsigned m_asked = 0;  // the last number given
    unsigned m_shown = 0;  // the number of the request whose answer is shown (0: none)
};

}  // namespace qvUI
