// The window's side of the settings file: controls <-> SettingsValues, and the
// exclusion list editor.
#include "window/TForm1.h"

#include "core/Log.h"
#include "settings/SettingsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace kv {

namespace {
// Checks the button whose group id equals index and unchecks the rest. An index that matches no
// id, such as the -1 that checkedId() gives when nothing is checked, leaves the whole group off,
// so that state survives a save and a load.
void SetAuthIndex(QButtonGroup* group, int index)
{
    // No entrance chosen: both buttons off, which an exclusive group refuses.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(group->id(b) == index);
    // Switching exclusivity back on checks nothing by itself, so an empty choice stays empty until
    // the user clicks.
    group->setExclusive(true);
}
} // namespace

// Mirror of ControlValues: a setting handled here but not there would be saved with whatever a
// fresh SettingsValues holds. QuietEdit and ShiftEdit are created in BuildStatsTab, which must
// have run first.
void TForm1::ApplyToControls(const SettingsValues& v)
{
    DBox->setCurrentIndex(v.DBox);
    AttackBox->setCurrentIndex(v.AttackBox);
    PauseBox->setCurrentIndex(v.Pause);
    ReitEdit->setText(v.UserRating);
    AlEdit->setText(v.UserAlliance);
    MoneyEdit->setText(v.UserMoney);
    FatBox->setCurrentIndex(v.SpecialAttack);
    // Runs once FatBox holds its loaded index and before Fatality gets its own, so the stored
    // Fatality index is applied last.
    FatBoxChange();
    Fatality->setCurrentIndex(v.Fatality);
    MoneyCheck->setChecked(v.Money);
    MessEdit1->setText(v.Message1);
    MessEdit2->setText(v.Message2);
    MessEdit3->setText(v.Message3);
    MessEdit4->setText(v.Message4);
    KolEdit->setText(v.KolMessages);
    MessCheck->setChecked(v.SwitchMessages);
    ZavsCheck->setChecked(v.AllowZavs);
    DipEdit->setText(v.Diplomats);
    AmbaCheck->setChecked(v.Ambassador);
    SetAuthIndex(AuthButtons, v.Type);
    LoginEdit->setText(v.Login);
    PassEdit->setText(v.Pass);
    // addItems appends, so without the clear a second load would list each excluded user twice.
    UserList->clear();
    UserList->addItems(v.ExcludeUsers);
    QuietEdit->setText(v.QuietHours);
    ShiftEdit->setText(v.QuietShift);
}

SettingsValues TForm1::ControlValues() const
{
    SettingsValues v;
    v.DBox = DBox->currentIndex();
    v.AttackBox = AttackBox->currentIndex();
    v.Pause = PauseBox->currentIndex();
    v.UserRating = ReitEdit->text();
    v.UserAlliance = AlEdit->text();
    v.UserMoney = MoneyEdit->text();
    v.SpecialAttack = FatBox->currentIndex();
    v.Fatality = Fatality->currentIndex();
    v.Money = MoneyCheck->isChecked();
    v.Message1 = MessEdit1->text();
    v.Message2 = MessEdit2->text();
    v.Message3 = MessEdit3->text();
    v.Message4 = MessEdit4->text();
    v.KolMessages = KolEdit->text();
    v.SwitchMessages = MessCheck->isChecked();
    v.AllowZavs = ZavsCheck->isChecked();
    v.Diplomats = DipEdit->text();
    v.Ambassador = AmbaCheck->isChecked();
    // Gives -1 when no entrance is checked, which SetAuthIndex turns back into an empty choice.
    v.Type = AuthButtons->checkedId();
    v.Login = LoginEdit->text();
    v.Pass = PassEdit->text();
    v.ExcludeUsers.clear();
    for (int i = 0; i < UserList->count(); ++i)
        v.ExcludeUsers.append(UserList->item(i)->text());
    v.QuietHours = QuietEdit->text();
    v.QuietShift = ShiftEdit->text();
    return v;
}

void TForm1::LoadSettings()
{
    ApplyToControls(host_.LoadSettings());
}

void TForm1::SaveSettings()
{
    host_.SaveSettings(ControlValues());
}

void TForm1::ExeptEditChange()
{
    // Only emptiness is tested while typing; the form of the link is checked in AddButtonClick.
    AddButton->setEnabled(!ExeptEdit->text().isEmpty());
}

void TForm1::AddButtonClick()
{
    const QString link = ExeptEdit->text();
    if (!IsProfileLink(link)) {
        MessageBox(u"Неверная ссылка на профиль!", MsgIcon::Error);
        return;
    }
    UserList->addItem(link);
    try {
        // The new entry is the last row, so its zero-based index is count() - 1: with two entries
        // already listed, the third is passed as 2.
        host_.AppendExcluded(link, UserList->count() - 1);
    } catch (const std::exception& e) {
        // The list in the window stands; the file keeps what was written.
        MessageBox(QString::fromStdString(e.what()), MsgIcon::Error);
        return;
    }
    // Reached only when the append succeeded; a refused link or a failed write leaves the text in
    // place for another try.
    ExeptEdit->clear();
}

void TForm1::UserListClick()
{
    QListWidgetItem* item = UserList->currentItem();
    // The current item can exist without being selected, and such an item must not enable
    // deletion.
    if (!item || !item->isSelected())
        return;
    UserList->setToolTip(item->text());
    DeleteButton->setEnabled(true);
}

void TForm1::DeleteButtonClick()
{
    if (MessageBox(u"Вы уверены, что хотите удалить выбранного игрока из списка?", MsgIcon::Question) != Answer::Yes)
        return;
    {
        // Taking the item selects its neighbour; the removal leaves nothing
        // selected instead, so a click on any entry (the neighbour too)
        // selects it and enables Удалить again.
        const QSignalBlocker quiet(UserList);
        // takeItem hands ownership to the caller, hence the delete; with no current row it returns
        // null, and deleting null does nothing.
        delete UserList->takeItem(UserList->currentRow());
        UserList->clearSelection();
        UserList->setCurrentRow(-1);
    }
    // Removing a row shifts the later ones up (row 2 becomes 1), so the whole remaining list is
    // written anew, not a single entry.
    QStringList entries;
    for (int i = 0; i < UserList->count(); ++i)
        entries.append(UserList->item(i)->text());
    DeleteButton->setEnabled(false);
    try {
        host_.RewriteExcluded(entries);
    } catch (const std::exception& e) {
        MessageBox(QString::fromStdString(e.what()), MsgIcon::Error);
    }
}

} // namespace kv
