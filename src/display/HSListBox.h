// THSListBox: a list box whose horizontal scroll range follows its widest
// item, so long alarm lines can be scrolled into view.
#pragma once

#include <QColor>
#include "platform/DisplayText.h"

#include <QListWidget>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "display/RealTimeListbox.h"

namespace npk {

class THSListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 14;

  explicit THSListBox(QWidget* parent = nullptr);

  // Items carry their line number (Qt::UserRole).
  void AddItem(const QString& text, int32_t number);
  // A negative index or one past the end appends.
  void InsertItem(int index, const QString& text, int32_t number);
  void DeleteItem(int index);  // an index out of range does nothing
  void ClearItems();

  int Count() const { return count(); }
  QString ItemText(int i) const;
  int32_t ItemNumber(int i) const;

  // Width in pixels of the widest item (text extent plus one average
  // character), 0 when empty; the horizontal scroll range spans it.
  int MaxExtent() const { return maxExtent_; }

  void SetColours(const QColor& background, const QColor& text);

 protected:
  void updateGeometries() override;

 private:
  int TextWidth(const QString& text) const;
  void SetHorizontalExtent(int extent);

  int maxExtent_ = 0;
  bool inGeometries_ = false;  // inside the base's updateGeometries
  // How many items have each width: a deletion finds the next widest at
  // once, where measuring every item again made trimming a long list
  // quadratic (a comment of a few thousand alarm lines froze the window).
  std::map<int, int> widths_;
};

// Drives a THSListBox through the alarm-list merge. Texts are shown as UTF-8
// when they are valid UTF-8, else as Latin-1; At() returns the original bytes.
class HSListBoxAlarmList final : public AlarmList {
 public:
  explicit HSListBoxAlarmList(THSListBox& list) : list_(list) {}
  int Count() const override { return list_.Count(); }
  AlarmItem At(int i) const override;
  void Append(AlarmItem item) override;
  void Insert(int index, AlarmItem item) override;
  void Delete(int index) override { list_.DeleteItem(index); }
  void Clear() override { list_.ClearItems(); }
  void BeginUpdate() override { list_.setUpdatesEnabled(false); }
  void EndUpdate() override { list_.setUpdatesEnabled(true); }

 private:
  THSListBox& list_;
};

}  // namespace npk
