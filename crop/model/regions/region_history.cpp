#include "crop/model/regions/region_history.h"

#include <algorithm>

namespace crop {

RegionsCommand::RegionsCommand(RegionHistory &history, const QString &text, int page, std::vector<PageChange> changes,
                               bool nudge)
    : QUndoCommand(text),
      m_history(history),
      m_page(page),
      m_changes(std::move(changes)),
      m_nudge(nudge),
      m_last(std::chrono::steady_clock::now()) {}

void RegionsCommand::Apply(bool forward) {
    std::vector<int> pages;
    for (const PageChange &c : m_changes)
        if (m_history.m_set.SetPage(c.page, forward ? c.after : c.before))
            pages.push_back(c.page);
    m_history.Tell(pages);
}

void RegionsCommand::redo() { Apply(true); }
void RegionsCommand::undo() { Apply(false); }

bool RegionsCommand::mergeWith(const QUndoCommand *other) {
    const auto *next = static_cast<const RegionsCommand *>(other);
    // Only onto the nudge pushed last: not after an undo, or another edit.
    if (!m_history.m_joinable || other->id() != id() || next->m_page != m_page || m_changes.size() != 1 ||
        next->m_changes.size() != 1 || next->m_changes[0].page != m_changes[0].page ||
        next->m_last - m_last >= m_history.JoinWindow())
        return false;
    m_changes[0].after = next->m_changes[0].after;
    m_last = next->m_last;
    // Moved back to where it began: no step at all.
    setObsolete(m_changes[0].before.regions == m_changes[0].after.regions);
    return true;
}

void RegionsCommand::Absorb(const std::vector<PageChange> &changes) {
    for (const PageChange &c : changes) {
        const auto same = std::find_if(m_changes.begin(), m_changes.end(),
                                       [&c](const PageChange &mine) { return mine.page == c.page; });
        if (same != m_changes.end())
            same->after = c.after;
        else
            m_changes.push_back(c);
    }
}

bool RegionHistory::JoinLastStep(const QString &text) {
    const int index = m_stack.index();
    if (index < 1 || index != m_stack.count())
        return false;
    const_cast<QUndoCommand *>(m_stack.command(index - 1))->setText(text);
    m_joinOnto = index;
    m_joinable = false;
    return true;
}

RegionHistory::RegionHistory(CropSet &set, Applied applied) : m_set(set), m_applied(std::move(applied)) {
    m_stack.setUndoLimit(0);
}

bool RegionHistory::Push(const QString &text, int page, std::vector<PageChange> changes, bool nudge) {
    if (!nudge)
        m_joinable = false;
    // A change of selection alone is no step.
    auto selectionAlone = [](const PageChange &c) {
        PageRegions after = c.after;
        after.selected = c.before.selected;
        return after == c.before;
    };
    for (const PageChange &c : changes)
        if (selectionAlone(c))
            m_set.SetPage(c.page, c.after);
    std::erase_if(changes, selectionAlone);
    if (changes.empty())
        return false;
    if (page == 0)
        page = changes.front().page;
    if (m_joinOnto > 0 && m_stack.index() == m_joinOnto && m_stack.count() == m_joinOnto) {
        // Joined to the step below: made now, taken back with it.
        auto *below = static_cast<RegionsCommand *>(const_cast<QUndoCommand *>(m_stack.command(m_joinOnto - 1)));
        below->Absorb(changes);
        std::vector<int> pages;
        for (const PageChange &c : changes)
            if (m_set.SetPage(c.page, c.after))
                pages.push_back(c.page);
        Tell(pages);
        return true;
    }
    m_stack.push(new RegionsCommand(*this, text, page, std::move(changes), nudge));
    m_joinable = nudge;
    return true;
}

int RegionHistory::Undo() {
    if (!m_stack.canUndo())
        return 0;
    const int page = static_cast<const RegionsCommand *>(m_stack.command(m_stack.index() - 1))->Page();
    m_joinable = false;
    m_joinOnto = -1;
    m_stack.undo();
    return page;
}

int RegionHistory::Redo() {
    if (!m_stack.canRedo())
        return 0;
    const int page = static_cast<const RegionsCommand *>(m_stack.command(m_stack.index()))->Page();
    m_joinable = false;
    m_joinOnto = -1;
    m_stack.redo();
    return page;
}

}  // namespace crop
