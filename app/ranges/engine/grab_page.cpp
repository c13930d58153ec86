/*
 * Computes which times a page of up to 15 thumbnails shows and marks the slots that are current,
 * pending or inside ranges. BuildPage drives it: it drops the old slots, picks the page start,
 * adds the slots and then runs the three marking steps over them. Slot times, m_length and
 * m_interval share one time unit, while range ends and the pending point are frame numbers that
 * get multiplied by m_frameDuration.
 */
#include "grab_page.h"

#include "range_list.h"

#include <cstdint>

CRangeMarkList::~CRangeMarkList() {
  for (tag_RangeMark* mark : m_marks) delete mark;
}

LONGLONG CGrabPage::FloorToFrame(LONGLONG time) const {
  return m_frameDuration > 0 ? (time / m_frameDuration) * m_frameDuration : time;
}

void CGrabPage::BuildPage(LONGLONG interval, LONGLONG current, LONGLONG forcedStart, BOOL useForcedStart) {
  RemoveAll();
  m_interval = interval;
  // An interval as long as the media means one page for the whole of it: a length of 1500 gives
  // slots 100 apart.
  if (m_interval == m_length) m_interval = m_length / 15;
  if (m_interval <= 0) return;  // nothing to space slots by
  const LONGLONG start = ComputePageStart(current, forcedStart, useForcedStart);
  for (int k = 0; k < 15; ++k) {
    const LONGLONG s = start + k * m_interval;
    if (s < m_length) Add(new CTimeSlot(s));
  }
  // Order matters: MarkPendingPoint does not move a slot already marked current, and MarkRanges
  // measures from the slot times the first two may have moved.
  MarkCurrent(current);
  MarkPendingPoint();
  MarkRanges();
}

LONGLONG CGrabPage::ComputePageStart(LONGLONG t, LONGLONG forcedStart, BOOL useForcedStart) {
  if (useForcedStart) return forcedStart;
  if (m_interval <= 0) return 0;
  // Puts t on the eighth slot: t 100 at interval 10 starts at 30. Nearer the beginning the start
  // is the remainder, so t 45 starts at 5 and still falls on a slot.
  if (t >= 7 * m_interval) return t - 7 * m_interval;
  return t - (t / m_interval) * m_interval;
}

LONGLONG CGrabPage::PreviousPageStart() {
  if (IsEmpty()) return 0;
  const LONGLONG first = GetAt(0)->m_time;
  return first < 15 * m_interval ? 0 : first - 15 * m_interval;
}

LONGLONG CGrabPage::NextPageStart() {
  if (IsEmpty()) return 0;
  const LONGLONG last = GetLast()->m_time;
  return last > m_length ? m_length : last + m_interval;
}

LONGLONG CGrabPage::FirstSlotTime() { return IsEmpty() ? 0 : GetAt(0)->m_time; }

BOOL CGrabPage::IsLastPage() {
  if (IsEmpty()) return TRUE;
  const LONGLONG next = GetLast()->m_time + m_interval;
  if (next >= m_length) return TRUE;
  // A rest shorter than a frame counts as nothing: length 1000, next 970 and frame 40 make this
  // the last page.
  return m_length - next < m_frameDuration;
}

LONGLONG CGrabPage::PageStartFor(LONGLONG t) {
  if (m_interval <= 0) return 0;
  const auto quotient = static_cast<std::uint32_t>(t / (15 * m_interval));
  return static_cast<LONGLONG>(quotient) * m_interval * 15;
}

CTimeSlot* CGrabPage::NearestSlot(LONGLONG t) {
  if (IsEmpty() || t < GetAt(0)->m_time || t > GetLast()->m_time + m_interval) return nullptr;
  if (m_interval == m_frameDuration) {
    for (int i = 0; i < GetCount(); ++i)
      if (FloorToFrame(GetAt(i)->m_time) == t) return GetAt(i);
    return nullptr;
  }
  CTimeSlot* best = nullptr;
  LONGLONG bestDistance = m_length;
  for (int i = 0; i < GetCount(); ++i) {
    const LONGLONG d = t >= GetAt(i)->m_time ? t - GetAt(i)->m_time : GetAt(i)->m_time - t;
    if (d < bestDistance) {
      bestDistance = d;
      best = GetAt(i);
    }
  }
  return best;
}

void CGrabPage::MarkCurrent(LONGLONG t) {
  if (CTimeSlot* slot = NearestSlot(t)) {
    slot->m_time = t;
    slot->m_bCurrent = TRUE;
  } else if (!IsEmpty()) {
    GetAt(0)->m_bCurrent = TRUE;
  }
}

void CGrabPage::MarkPendingPoint() {
  if (!m_pRangeList || !m_pRangeList->m_bPending) return;
  const LONGLONG p = m_pRangeList->m_pendingStart != -1 ? m_pRangeList->m_pendingStart : m_pRangeList->m_pendingEnd;
  const LONGLONG tp = p * m_frameDuration;
  CTimeSlot* slot = NearestSlot(tp);
  if (!slot) return;
  slot->m_bPoint = TRUE;
  if (!slot->m_bCurrent && m_interval > m_frameDuration) slot->m_time = tp;
}

void CGrabPage::MarkRanges() {
  if (IsEmpty() || !m_pRangeList) return;
  for (int r = 0; r < m_pRangeList->GetCount(); ++r) {
    const CRangeSegment* range = m_pRangeList->GetAt(r);
    const LONGLONG S = range->m_startFrame * m_frameDuration, E = range->m_endFrame * m_frameDuration;
    for (int i = 0; i < GetCount(); ++i) {
      CTimeSlot* slot = GetAt(i);
      const LONGLONG ts = FloorToFrame(slot->m_time), te = FloorToFrame(slot->m_time + m_interval);
      tag_RangeMark mark{-1, -1, m_interval};
      // Fully covered: both offsets stay -1. For a slot from 200 to 300, a range 220 to 260 gives
      // 20 and 60, 250 to 400 gives 50 and -1, and 100 to 250 gives -1 and 50.
      if (ts >= S && te <= E) {
      } else if (ts <= S && te >= E) {
        mark.llStart = S - ts, mark.llEnd = E - ts;
      } else if (ts <= S && S <= te && te < E) {
        mark.llStart = S - ts;
      } else if (S < ts && ts <= E && E < te) {
        mark.llEnd = E - ts;
      } else {
        continue;
      }
      slot->m_marks.Add(mark);
      slot->m_bInRange = TRUE;
    }
  }
}
