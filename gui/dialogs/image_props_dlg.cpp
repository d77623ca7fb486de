/*
 * Shows a PE image's header values and, for the section chosen in the list, that section's header
 * values and flags. The constructor lays out every control, with template text as placeholders.
 * SetupWindow() reads the header values and the section list, keeping each section's header offset
 * in headers_ at its item's index. EvSecCBSelChange() reads the chosen section's details from the
 * image again on each choice.
 */
#include "gui/dialogs/image_props_dlg.h"

#include <QComboBox>
#include <QLabel>

#include "pe/image_props.h"
#include "platform/message_box.h"

namespace x86dasm {

ImagePropertiesDialog::ImagePropertiesDialog(QWidget* parent, FileImage& image)
    : ModelessDialog(parent, kImagePropsCaption, 6, 15, 116, 192),
      image_(image) {
  struct Row {
    const char* label;
    int labelWidth;
    const char* value;
    int valueX;
  };
  static constexpr Row kHeader[6] = {
      {"Num. of sections :", 60, "0x", 72},       {"Entry point :", 40, "00401000x", 72},
      {"Image base :", 44, "00400000x", 72},      {"Section alignment :", 64, "1000x", 72},
      {"File alignment :", 52, "200x", 72},       {"Num. of dir. entries :", 68, "0x", 76},
  };
  for (int i = 0; i < 6; ++i) {
    const Row& r = kHeader[i];
    // Rows are 12 dialog units apart, so the sixth row sits at y = 4 + 12 * 5 = 64.
    const int y = 4 + 12 * i;
    AddLabel(r.label, 4, y, r.labelWidth, 8);
    // Each value spans from valueX to x = 112, so all values share one right edge: 40 units wide
    // at 72, 36 at 76.
    header_[i] = AddLabel(r.value, r.valueX, y, 112 - r.valueX, 8, 50 + i, true);
    KeepAtRight(header_[i]);
  }
  AddLabel("Section :", 4, 78, 32, 8);
  sections_ = AddCombo(56, 56, 76, 56, 56);
  connect(sections_, &QComboBox::activated, this, [this] { EvSecCBSelChange(); });
  FitToItems(sections_);
  StretchWithDialog(sections_);

  static constexpr Row kSection[4] = {
      {"Virtual size :", 44, "1000x", 72},      {"Virtual address :", 56, "2000x", 72},
      {"Size of raw data :", 60, "2E00x", 72},  {"File offset :", 40, "2000x", 72},
  };
  for (int i = 0; i < 4; ++i) {
    const Row& r = kSection[i];
    // The four section rows sit at y = 92, 104, 116 and 128.
    const int y = 92 + 12 * i;
    AddLabel(r.label, 8, y, r.labelWidth, 8);
    section_[i] = AddLabel(r.value, r.valueX, y, 40, 8, 57 + i, true);
    KeepAtRight(section_[i]);
  }
  AddLabel("Flags :", 8, 140, 24, 8);
  code_ = AddCheckBox(66, " Code", 12, 152, 28, 12);
  executable_ = AddCheckBox(61, " Executable", 64, 152, 48, 12);
  initData_ = AddCheckBox(62, " Init. data", 12, 164, 44, 12);
  readable_ = AddCheckBox(63, " Readable", 64, 164, 44, 12);
  uninitData_ = AddCheckBox(64, " Uninit. data", 12, 176, 52, 12);
  writeable_ = AddCheckBox(65, " Writeable", 64, 176, 44, 12);
  // A 64-bit or .NET image is named below the flags; the dialog grows for it.
  note_ = AddLabel("", 4, 192, 108, 8);
  note_->setWordWrap(true);
  StretchWithDialog(note_);
  note_->hide();
}

QWidget* ImagePropertiesDialog::FirstFocus() { return sections_; }

bool ImagePropertiesDialog::SetupWindow() {
  ImageLock lock(image_);
  if (!lock) {
    setWindowTitle(QString::fromLatin1(kCaptionLockError));
    return true;
  }
  const ImageProps props = ReadImageProps(lock.View());
  if (!props.valid) {
    // An image the reader refuses names the reason in the caption, and the controls keep their
    // template text.
    setWindowTitle(QString::fromLatin1(props.caption.c_str()));
    return true;
  }
  const std::string* values[6] = {&props.numberOfSections, &props.entryPoint,
                                  &props.imageBase,        &props.sectionAlignment,
                                  &props.fileAlignment,    &props.numberOfRvaAndSizes};
  for (int i = 0; i < 6; ++i) {
    header_[i]->setText(QString::fromLatin1(values[i]->c_str()));
    // A 64-bit image base has more digits than the template's value.
    header_[i]->setGeometry(platform::FitToText(*header_[i], header_[i]->geometry(), true));
  }
  if (const char* note = ImageCodeNote(props.pe32Plus, props.dotNet)) {
    note_->setText(QString::fromLatin1(note));
    const QRect r = Du(4, 192, 108, 18);
    note_->setGeometry(r);
    note_->show();
    // The height becomes the note's bottom plus 4 dialog units: with the note at 192 and 18 units
    // high, that is about 214 units in pixels.
    setFixedSize(width(), r.bottom() + 1 + Du(0, 0, 0, 4).height());
  }
  sections_->clear();
  QStringList names;
  headers_.clear();
  // headers_ is filled in the same order as the names, so a list index picks its section's header
  // offset.
  for (const SectionListItem& s : props.sections) {
    names.append(FileText(s.name));
    headers_.push_back(s.headerOffset);
  }
  sections_->addItems(names);
  // On an empty list the index stays -1, and EvSecCBSelChange() asks for kNoSection.
  sections_->setCurrentIndex(0);
  EvSecCBSelChange();
  return true;
}

void ImagePropertiesDialog::EvSecCBSelChange() {
  ImageLock lock(image_);
  if (!lock) {
    platform::MessageBox(this, kLockErrorMessage, kImagePropsSelChangeTitle);
    return;
  }
  const int index = sections_->currentIndex();
  const int64_t header = index < 0 ? kNoSection : int64_t(headers_[size_t(index)]);
  const SectionDetails d = ReadSectionDetails(lock.View(), header);
  const std::string* values[4] = {&d.virtualSize, &d.virtualAddress, &d.sizeOfRawData,
                                  &d.fileOffset};
  for (int i = 0; i < 4; ++i) section_[i]->setText(QString::fromLatin1(values[i]->c_str()));
  // The values are written before this check, so an invalid section still shows the texts the
  // reader returns.
  if (!d.valid) return;  // the check boxes keep their state
  code_->setChecked(d.code);
  executable_->setChecked(d.executable);
  initData_->setChecked(d.initData);
  readable_->setChecked(d.readable);
  uninitData_->setChecked(d.uninitData);
  writeable_->setChecked(d.writeable);
}

}  // namespace x86dasm
