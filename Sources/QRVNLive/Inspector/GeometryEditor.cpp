/*
 * Builds the editor for a cue's geometry: a miniature beside number boxes, three buttons and a
 * hint. Data runs in a circle: a box, button or drag commits through GeometryRules to the cue
 * stored in the model, and the callbacks registered with the binding write the stored cue back
 * into the widgets. Callbacks keep the cue's id, not the cue, so a commit starts from what is
 * stored at that moment. The first refresh must follow the registrations.
 */
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/GeometryRules.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Inspector/PlacementPreview.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueGeometry;
using QRVNLiveModel::Show;

namespace {

// One labelled box for one geometry value, chosen by the member pointer. The box works in whole
// numbers and the cue in value = number / factor: with factor 100, typing 150 stores 1.5, and with
// factor 1, 90 degrees stay 90.
QWidget* percentBox(EditorBinding& binding, const QString& label, const QString& unit, double factor, WholeRange range,
                    double CueGeometry::*member) {
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    // The callback outlives this function, so id, factor and member are copied; the model is held
    // by reference and must live as long as the box.
    auto* box = new NumberBox(model, 0, range, 0, 64, [&model, id, factor, member](std::int64_t n) {
        GeometryRules::change(model, id, [&](CueGeometry& g) { g.*member = static_cast<double>(n) / factor; });
    });
    // The box pointer is plain, so the binding must not run this callback once the box is deleted.
    binding.onRefresh([box, factor, range, member](const Show&, const Cue& cue) {
        box->setValue(GeometryRules::shown(GeometryRules::current(cue).*member, factor, range));
    });
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(box);
    layout->addWidget(new MoodLabel(unit, QRVNShowStage::FontAliases::systemFont(12, QFont::Normal),
                                    MoodLabel::Role::muted));
    return labelled(label, row);
}

} // namespace

// The returned widget has no parent yet, so the caller must place it in a layout or otherwise own
// it. The parts inside are created without a parent too and get one when a layout takes them.
QWidget* buildGeometryEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const QString percent = QStringLiteral("%");
    auto* fields = flowOf({percentBox(binding, QStringLiteral("Scale"), percent, 100, GeometryRules::scaleRange, &CueGeometry::scale),
                           percentBox(binding, QStringLiteral("X \u2014 right"), percent, 100, GeometryRules::offsetRange, &CueGeometry::x),
                           percentBox(binding, QStringLiteral("Y \u2014 up"), percent, 100, GeometryRules::offsetRange, &CueGeometry::y),
                           percentBox(binding, QStringLiteral("Rotation"), QStringLiteral("\u00B0"), 1, GeometryRules::rotationRange,
                                      &CueGeometry::rotation),
                           percentBox(binding, QStringLiteral("Opacity"), percent, 100, GeometryRules::opacityRange,
                                      &CueGeometry::opacity)},
                          24, 16);

    // Sets the offsets alone; scale, rotation and opacity keep their stored values.
    auto* center = new CapsButton(QStringLiteral("Center"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                                  [&model, id] { GeometryRules::change(model, id, [](CueGeometry& g) {
                                      g.x = 0;
                                      g.y = 0;
                                  }); });
    // Leaves the offsets as they are, so a picture moved aside shrinks around its own middle.
    auto* half = new CapsButton(QStringLiteral("Half size"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                                [&model, id] { GeometryRules::change(model, id, [](CueGeometry& g) { g.scale = 0.5; }); });
    // Drops the stored geometry altogether, unlike the other two buttons, which alter parts of it.
    auto* reset = new CapsButton(QStringLiteral("Reset"), Icon::Kind::history, ButtonTone::plain, 32, ButtonWidth::natural,
                                 [&model, id] { GeometryRules::reset(model, id); });
    center->setObjectName(QStringLiteral("geometryCenter"));
    half->setObjectName(QStringLiteral("geometryHalf"));
    reset->setObjectName(QStringLiteral("geometryReset"));
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(center);
    buttonRow->addWidget(half);
    buttonRow->addWidget(reset);
    buttonRow->addStretch(1);

    auto* hint = new MoodLabel(QStringLiteral("Drag the picture or its corner, or type numbers (\u2191 / \u2193 step them)."),
                               QRVNShowStage::FontAliases::systemFont(12, QFont::Normal), MoodLabel::Role::muted);
    // Without wrapping, the sentence would hold the column at the width of one long line.
    hint->setWordWrap(true);

    // A drag hands over a whole geometry, so it goes to place, which stores it without clamping;
    // the boxes go through change, which alters one value and clamps.
    auto* preview = new PlacementPreview(model, cue, [&model, id](const CueGeometry& geometry) {
        GeometryRules::place(model, id, geometry);
    });
    // Miniature and button follow the stored cue. Reset is enabled just while the geometry differs
    // from the full frame, which is also when storable keeps one.
    binding.onRefresh([preview, reset](const Show&, const Cue& stored) {
        const CueGeometry geometry = GeometryRules::current(stored);
        preview->setGeometryValue(geometry);
        reset->setEnabled(!geometry.isFull());
    });

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(fields);
    columnLayout->addWidget(buttons, 0, Qt::AlignLeft);
    columnLayout->addWidget(hint);
    // Takes the spare height, so fields, buttons and hint stay together at the top.
    columnLayout->addStretch(1);

    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("geometryEditor"));
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(preview, 0, Qt::AlignTop);
    // The stretch of 1 gives spare width to the column, where the fields can use it before
    // wrapping; the miniature has none.
    layout->addWidget(column, 1, Qt::AlignTop);
    // Comes after the onRefresh calls above: the boxes were built with 0 and need the cue's values
    // before the editor is shown.
    binding.refresh(show, cue);
    return editor;
}

} // namespace QRVNLive
