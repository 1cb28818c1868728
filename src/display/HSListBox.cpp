#include "display/HSListBox.h"

#include <QFontMetrics>
#include <QPalette>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <algorithm>

namespace npk {

namespace {

constexpr int kRawTextRole = Qt::UserRole + 1;
constexpr int kWidthRole = Qt::UserRole + 2;  // the item's width when it was added

// Every row is kItemHeight high and as wide as the widest item, so the view's
// contents width (and with it the horizontal range) is MaxExtent and no text
// is cut at a narrower row.
class ExtentDelegate final : public QStyledItemDelegate {
 public:
  explicit ExtentDelegate(THSListBox* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(list_->MaxExtent(), THSListBox::kItemHeight);
  }

 private:
  THSListBox* list_;
};

}  // namespace

THSListBox::THSListBox(QWidget* parent) : QListWidget(parent) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(11);  // 8 points at 96 dpi; keeps the text inside the 14-pixel rows on any screen
  setFont(font);
  setItemDelegate(new ExtentDelegate(this));
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int THSListBox::TextWidth(const QString& text) const {
  const QFontMetrics metrics(font());
  return metrics.horizontalAdvance(text) + metrics.averageCharWidth();
}

void THSListBox::SetHorizontalExtent(int extent) {
  maxExtent_ = extent;
  // The uniform row size is cached by the view; a new layout picks up the new width.
  scheduleDelayedItemsLayout();
  updateGeometries();
}

void THSListBox::AddItem(const QString& text, int32_t number) {
  InsertItem(-1, text, number);
}

void THSListBox::InsertItem(int index, const QString& text, int32_t number) {
  auto* item = new QListWidgetItem(text);
  item->setData(Qt::UserRole, number);
  const int width = TextWidth(text);
  item->setData(kWidthRole, width);
  if (index < 0 || index > count()) index = count();
  insertItem(index, item);
  ++widths_[width];
  if (width > maxExtent_) SetHorizontalExtent(width);
}

void THSListBox::DeleteItem(int index) {
  if (index < 0 || index >= count()) return;
  const int width = item(index)->data(kWidthRole).toInt();
  delete takeItem(index);
  const auto it = widths_.find(width);
  if (it != widths_.end() && --it->second == 0) widths_.erase(it);
  if (width != maxExtent_) return;
  const int widest = widths_.empty() ? 0 : widths_.rbegin()->first;
  if (widest != maxExtent_) SetHorizontalExtent(widest);
}

void THSListBox::ClearItems() {
  clear();
  widths_.clear();
  SetHorizontalExtent(0);
}

QString THSListBox::ItemText(int i) const {
  const QListWidgetItem* it = item(i);
  return it ? it->text() : QString();
}

int32_t THSListBox::ItemNumber(int i) const {
  const QListWidgetItem* it = item(i);
  return it ? it->data(Qt::UserRole).toInt() : 0;
}

void THSListBox::SetColours(const QColor& background, const QColor& text) {
  QPalette p = palette();
  p.setColor(QPalette::Base, background);
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::WindowText, text);
  setPalette(p);
}

void THSListBox::updateGeometries() {
  // Until the delayed layout has run, the base sets the horizontal range from
  // the old item width: showing or hiding the bar resizes the viewport, which
  // comes back here, and the base and the range below undid each other
  // without end (a stack overflow). Inside that resize only the range is set.
  if (!inGeometries_) {
    inGeometries_ = true;
    QListWidget::updateGeometries();
    inGeometries_ = false;
  }
  // The range must span the widest item even before the delayed layout has run.
  QScrollBar* bar = horizontalScrollBar();
  const int visible = viewport()->width();
  bar->setRange(0, std::max(0, maxExtent_ - visible));
  bar->setPageStep(visible);
  bar->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth()));
}

AlarmItem HSListBoxAlarmList::At(int i) const {
  const QListWidgetItem* it = list_.item(i);
  if (!it) return AlarmItem{std::string(), 0};
  const QVariant raw = it->data(kRawTextRole);
  std::string text = raw.isValid() ? raw.toByteArray().toStdString() : it->text().toStdString();
  return AlarmItem{std::move(text), list_.ItemNumber(i)};
}

void HSListBoxAlarmList::Append(AlarmItem item) {
  Insert(-1, std::move(item));
}

void HSListBoxAlarmList::Insert(int index, AlarmItem item) {
  const int at = index < 0 || index > list_.Count() ? list_.Count() : index;
  list_.InsertItem(at, DisplayText(item.text), item.number);
  list_.item(at)->setData(kRawTextRole, QByteArray::fromStdString(item.text));
}

}  // namespace npk
