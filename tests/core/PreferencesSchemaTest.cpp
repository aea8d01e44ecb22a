/*
 * Checks that the preferences table agrees with itself, reading rows only and loading no
 * preferences. For each key it walks the rows in order and checks three things: row names are
 * unique within the key regardless of case; each row's control kind, value type, default, target
 * field, save source and linked item fit together; and the keys come in a fixed order. It also
 * checks that the save order names exactly the same keys as the table.
 */
#include "core/PreferencesSchema.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

// The table is data: a row whose parts disagree (a check box for a text, a text default for a
// flag) would only show as a failed conversion while some user's preferences load.
TEST(PreferencesSchema, KeysAndRowsAgreeWithThemselves)
{
    // Key names are collected in table order, so the exact list compared below fixes their order,
    // not just their presence.
    QStringList names;
    for (const PrefKey& key : PreferencesSchema()) {
        names << key.name;
        QSet<QString> values;
        for (const PrefRow& row : key.rows) {
            SCOPED_TRACE(std::string(key.name) + "/" + row.name);
            // The set is rebuilt for every key and holds case-folded names, so "Zoom" and "zoom"
            // clash within one key, while the same name under two keys is allowed.
            EXPECT_FALSE(values.contains(QString(row.name).toCaseFolded()));
            values.insert(QString(row.name).toCaseFolded());

            // Protected rows count as text: they take edit and folder controls and string defaults
            // exactly as Text rows do.
            const bool isText = row.type == PrefType::Text || row.type == PrefType::Protected;
            const bool isFlag = row.type == PrefType::Bool;
            switch (row.controlKind) {
            case ControlKind::CheckBox: EXPECT_TRUE(isFlag); break;
            case ControlKind::Edit:
            case ControlKind::FolderBox: EXPECT_TRUE(isText); break;
            case ControlKind::RadioGroup:
            case ControlKind::DropDown:
            case ControlKind::NumberEdit:
            case ControlKind::GaugeBar: EXPECT_EQ(row.type, PrefType::Int); break;
            // A None kind must carry no control pointer; the check just below adds the converse,
            // so every other kind must carry one.
            case ControlKind::None: EXPECT_EQ(row.control, nullptr); break;
            }
            EXPECT_EQ(row.controlKind != ControlKind::None, row.control != nullptr);
            if (row.save == SaveFrom::Control) {
                EXPECT_NE(row.control, nullptr);
            }
            // defaultTo is a bit set tested with &, so a row that defaults to its item together
            // with other targets still needs an item.
            if (row.save == SaveFrom::MainItem || (row.defaultTo & ToItem)) {
                EXPECT_NE(row.item, nullptr);
            }
            if (row.item) {
                EXPECT_TRUE(isFlag);
            }

            if (std::holds_alternative<bool>(row.def.value)) {
                EXPECT_TRUE(isFlag);
            }
            // Int and Colour rows may hold an int default, which must lie within min..max
            // inclusive; with min 0 and max 100, both 0 and 100 pass.
            if (std::holds_alternative<int>(row.def.value)) {
                EXPECT_TRUE(row.type == PrefType::Int || row.type == PrefType::Colour);
                EXPECT_GE(std::get<int>(row.def.value), row.min);
                EXPECT_LE(std::get<int>(row.def.value), row.max);
            }
            if (std::holds_alternative<const char*>(row.def.value)) {
                EXPECT_TRUE(isText);
            }
            // Any default target needs a default value to copy; monostate means the row has none.
            if (row.defaultTo != ToNothing) {
                EXPECT_FALSE(std::holds_alternative<std::monostate>(row.def.value));
            }

            // The field variant's member-pointer type must match the row's type, just as the
            // default's type does above.
            if (std::holds_alternative<bool TPivoraOptions::*>(row.field)) {
                EXPECT_TRUE(isFlag);
            }
            if (std::holds_alternative<QString TPivoraOptions::*>(row.field)) {
                EXPECT_TRUE(isText);
            }
            if (std::holds_alternative<int32_t TPivoraOptions::*>(row.field)) {
                EXPECT_TRUE(row.type == PrefType::Int || row.type == PrefType::Colour);
            }
            if (row.save == SaveFrom::Field) {
                EXPECT_FALSE(std::holds_alternative<std::monostate>(row.field));
            }
        }
    }
    EXPECT_EQ(names, (QStringList{"Mail", "Explorer", "ImageOptions", "Fonts", "Toolbars", "General", "Thumbnails",
                                  "News", "ExtraFileTypes", "Web", "Zip"}));
    // Both lists are sorted before comparing, so the save order may differ from the table's order,
    // but it must name each key the same number of times.
    QStringList saved = PreferencesSaveOrder();
    saved.sort();
    names.sort();
    EXPECT_EQ(saved, names);
}
