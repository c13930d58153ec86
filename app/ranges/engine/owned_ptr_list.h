// An ordered list of heap objects that it owns: destroying the list, or
// removing an element, destroys the elements through their virtual destructors.
#pragma once

#include <cstddef>
#include <vector>

template <class T>
class COwnedPtrList {
public:
  COwnedPtrList() = default;
  COwnedPtrList(const COwnedPtrList&) = delete;
  COwnedPtrList& operator=(const COwnedPtrList&) = delete;
  virtual ~COwnedPtrList() { RemoveAll(); }

  int GetCount() const { return static_cast<int>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  T* GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
  T* operator[](int index) const { return GetAt(index); }
  T* GetLast() const { return m_items.empty() ? nullptr : m_items.back(); }

  // Takes ownership; returns the new element's index.
  int Add(T* item) {
    m_items.push_back(item);
    return GetCount() - 1;
  }
  void InsertAt(int index, T* item) { m_items.insert(m_items.begin() + index, item); }
  // Destroys the element; the ones after it move up by one.
  void RemoveAt(int index) { delete Detach(index); }
  // Takes the element out without destroying it; the caller owns it then.
  T* Detach(int index) {
    T* item = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
  }
  // Destroys every element, first to last.
  void RemoveAll() {
    std::vector<T*> items;
    items.swap(m_items);
    for (T* item : items) delete item;
  }

private:
  std::vector<T*> m_items;
};
