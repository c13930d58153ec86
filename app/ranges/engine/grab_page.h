// One page of the grabber view: up to 15 time slots at an interval, which
// slot is current, which carries the pending point, and which parts of each
// slot lie inside the ranges.
#pragma once

#include "format_base.h"
#include "owned_ptr_list.h"

#include <win32/base.h>

#include <vector>

class CRangeList;

// A band of a slot's thumbnail inside a range; offsets from the slot's start,
// -1 for the cell's edge.
struct tag_RangeMark {
  LONGLONG llStart = -1;
  LONGLONG llEnd = -1;
  LONGLONG llSpan = 1;  // the duration the cell's full width stands for
};

class CRangeMarkList {
public:
  CRangeMarkList() = default;
  CRangeMarkList(const CRangeMarkList&) = delete;
  CRangeMarkList& operator=(const CRangeMarkList&) = delete;
  virtual ~CRangeMarkList();
  void Add(const tag_RangeMark& mark) { m_marks.push_back(new tag_RangeMark(mark)); }
  int GetCount() const { return static_cast<int>(m_marks.size()); }
  const tag_RangeMark& GetAt(int index) const { return *m_marks[static_cast<size_t>(index)]; }

private:
  std::vector<tag_RangeMark*> m_marks;
};

class CTimeSlot {
public:
  CTimeSlot(LONGLONG time, BOOL point = FALSE, BOOL inRange = FALSE, BOOL current = FALSE)
      : m_bPoint(point), m_bCurrent(current), m_time(time), m_bInRange(inRange) {}
  virtual ~CTimeSlot() = default;

  BOOL m_bPoint;
  BOOL m_bCurrent;
  LONGLONG m_time;
  BOOL m_bInRange;
  CRangeMarkList m_marks;
};

class CGrabPage : public COwnedPtrList<CTimeSlot>, public CFormatBase {
public:
  CGrabPage() = default;
  ~CGrabPage() override = default;

  void BuildPage(LONGLONG interval, LONGLONG current, LONGLONG forcedStart, BOOL useForcedStart);
  LONGLONG ComputePageStart(LONGLONG current, LONGLONG forcedStart, BOOL useForcedStart);
  LONGLONG PreviousPageStart();
  LONGLONG NextPageStart();
  LONGLONG FirstSlotTime();
  BOOL IsLastPage();
  LONGLONG PageStartFor(LONGLONG time);
  CTimeSlot* NearestSlot(LONGLONG time);
  void MarkCurrent(LONGLONG time);
  void MarkPendingPoint();
  void MarkRanges();

  LONGLONG m_frameDuration = 0;
  LONGLONG m_length = 0;
  LONGLONG m_interval = 0;
  CRangeList* m_pRangeList = nullptr;

private:
  LONGLONG FloorToFrame(LONGLONG time) const;
};
