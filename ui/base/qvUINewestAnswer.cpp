/*
 * Numbers overlapping requests so that an older answer never replaces a newer one.
 */
#include "qvUINewestAnswer.h"

namespace qvUI {

unsigned NewestAnswer::ask() { return ++m_asked; }

bool NewestAnswer::take(unsigned asked) {
    if (asked < m_shown) return false;
    m_shown = asked;
    return true;
}

}  // namespace qvUI
