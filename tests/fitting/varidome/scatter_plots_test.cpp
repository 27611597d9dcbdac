/*
 * Checks scatter plots made from the boundary trials of a run, and the packed property table kept
 * with each plot. ScatterPlotContainer::create() filters trials into points, gives the plot an id
 * and writes its table; setVisible() and setHighlighted() then change field and table together.
 * readScatterPlotProperties() goes the other way, from table to fields, so the tests copy just the
 * properties into a blank plot to see what was stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitting/varidome/scatter_plots.h"
#include "kinetics/table/hash_table.h"

namespace fitting {
namespace {

TrialFitResult trial(double chi2, std::vector<std::pair<std::string, double>> params)
{
    TrialFitResult t;
    t.chi2 = chi2;
    for (auto& [k, v] : params) t.params[k] = v;
    t.valid = true;
    return t;
}

// minChi2 2; with t = 0.8 a trial passes when chi2 < 2.5.
VaridomeResults results()
{
    VaridomeResults r;
    r.minChi2 = 2.0;
    r.paramNames = {"a", "b", "unlisted-in-map"};
    // The trial at 2.5 sits right on the limit 2.0 / 0.8 and must be left out, as the comparison
    // is strict. The last name above has no boundary entry, so create() has to cope with a name it
    // cannot find.
    r.boundaries["a"].trials = {trial(2.0, {{"a", 1}, {"b", 10}, {"c", 100}}), trial(2.4, {{"a", 3}, {"b", 5}, {"c", 50}}),
                                trial(2.5, {{"a", 9}, {"b", 9}, {"c", 9}})};
    r.boundaries["b"].trials = {trial(2.2, {{"a", 2}, {"b", 20}}),  // lacks c
                                trial(2.1, {{"a", -1}, {"b", 7}, {"c", 70}})};
    // A boundary not in paramNames is not plotted.
    r.boundaries["zz"].trials = {trial(2.0, {{"a", 99}, {"b", 99}, {"c", 99}})};
    return r;
}

TEST(ScatterPlots, CreateTakesTrialsWithinThresholdInNameOrder)
{
    ScatterPlotContainer c;
    ScatterPlot* p = c.create(results(), 0.8, "a", "b", "c", "today");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "Scatter: minChi2/Chi2>0.800 for a, b, c");
    // Two from a and one from b: the trial with chi2 2.2 passes the limit but has no value for c,
    // so it gives no point.
    ASSERT_EQ(p->points.size(), 3u);
    EXPECT_EQ(p->points[0], (ScatterPoint{1, 10, 100, 2.0}));
    EXPECT_EQ(p->points[1], (ScatterPoint{3, 5, 50, 2.4}));
    EXPECT_EQ(p->points[2], (ScatterPoint{-1, 7, 70, 2.1}));
    EXPECT_EQ(p->xMin, -1);
    EXPECT_EQ(p->xMax, 3);
    EXPECT_EQ(p->yMin, 5);
    EXPECT_EQ(p->yMax, 10);
    EXPECT_EQ(p->zMin, 50);
    EXPECT_EQ(p->zMax, 100);
    EXPECT_EQ(p->chi2Min, 2.0);
    EXPECT_EQ(p->chi2Max, 2.4);
    EXPECT_EQ(p->visible, 1);

    // The table mirrors the fields.
    v2::HashTable table;
    ASSERT_GT(v2::unpack(p->properties, table), 0);
    EXPECT_STREQ(table.getS("name"), p->name.c_str());
    EXPECT_STREQ(table.getS("created_at"), "today");
    // Rows count from 0, so row2 is the third parameter and chi2 follows as row3.
    EXPECT_STREQ(table.getS("row2"), "c");
    EXPECT_STREQ(table.getS("row3"), "chi2");
    // The default of -1 is neither shown nor hidden, so a missing entry would fail the check.
    EXPECT_EQ(table.getI("plot", -1), 1);
    EXPECT_FALSE(table.has("highlight"));
}

TEST(ScatterPlots, IdsNamesAndEmptyPlots)
{
    ScatterPlotContainer c;
    EXPECT_EQ(c.create(results(), 0.95, "a", "b", "c", "")->id, 0);
    // No trial holds this name, so the plot has no points; it still gets an id, zero ranges and a
    // table.
    ScatterPlot* second = c.create(results(), 0.95, "a", "b", "missing", "");
    EXPECT_EQ(second->id, 1);
    EXPECT_EQ(second->name, "Scatter: minChi2/Chi2>0.950 for a, b, missing");
    EXPECT_TRUE(second->points.empty());
    EXPECT_EQ(second->xMin, 0.0);
    EXPECT_EQ(second->chi2Max, 0.0);
    EXPECT_FALSE(second->properties.empty());

    ScatterPlot stored;
    stored.id = 40;
    // Adding a stored plot keeps its own id and leaves the counter at 2, where the two create()
    // calls put it.
    c.add(stored);
    EXPECT_EQ(c.nextId, 2);
    EXPECT_EQ(c.byId(40)->id, 40);

    // A copy holds plots of its own, with equal contents at other addresses.
    ScatterPlotContainer copy = c;
    EXPECT_NE(copy.byId(0), c.byId(0));
    EXPECT_EQ(copy.byId(0)->name, c.byId(0)->name);

    c.remove(0);
    EXPECT_EQ(c.byId(0), nullptr);
    EXPECT_EQ(c.plots.size(), 2u);
    c.clear();
    EXPECT_TRUE(c.plots.empty());
    // clear() also restarts the ids at 0.
    EXPECT_EQ(c.create(results(), 0.9, "a", "b", "c", "")->id, 0);
}

TEST(ScatterPlots, VisibilityAndHighlightUpdateTheTable)
{
    ScatterPlotContainer c;
    ScatterPlot* p0 = c.create(results(), 0.8, "a", "b", "c", "");
    // p0 is used after this call, so adding a plot must not move those already in the container.
    ScatterPlot* p1 = c.create(results(), 0.8, "a", "c", "b", "");
    const auto before = p0->properties;
    c.setVisible(0, 1);
    EXPECT_EQ(p0->properties, before);  // unchanged value: same bytes
    c.setVisible(0, 0);
    EXPECT_EQ(p0->properties.size(), before.size());  // written in place
    EXPECT_NE(p0->properties, before);

    c.setHighlighted(1);
    EXPECT_EQ(p0->highlighted, 0);
    EXPECT_EQ(p1->highlighted, 1);
    // Read the fields back from the tables alone.
    ScatterPlot r0, r1;
    // Just the bytes are copied, so a value read back can come from nowhere but the table.
    r0.properties = p0->properties;
    r1.properties = p1->properties;
    readScatterPlotProperties(r0);
    readScatterPlotProperties(r1);
    EXPECT_EQ(r0.visible, 0);
    EXPECT_EQ(r0.highlighted, 0);
    EXPECT_EQ(r1.visible, 1);
    EXPECT_EQ(r1.highlighted, 1);
    EXPECT_EQ(r1.id, 1);
    EXPECT_EQ(r1.params[1], "c");
    EXPECT_EQ(r1.name, p1->name);

    c.setHighlighted(77);  // unknown id clears every flag
    EXPECT_EQ(p1->highlighted, 0);
    r1.properties = p1->properties;
    readScatterPlotProperties(r1);
    EXPECT_EQ(r1.highlighted, 0);
}

TEST(ScatterPlots, TableEdgeCases)
{
    // A plot without a table gets one built from its fields.
    ScatterPlotContainer c;
    // properties stays empty, so the name and id read back below can come only from these fields.
    ScatterPlot bare;
    bare.id = 5;
    bare.name = "bare";
    bare.visible = 1;
    c.add(bare);
    c.setVisible(5, 0);
    ScatterPlot back;
    back.properties = c.byId(5)->properties;
    readScatterPlotProperties(back);
    EXPECT_EQ(back.name, "bare");
    EXPECT_EQ(back.id, 5);
    EXPECT_EQ(back.visible, 0);

    // No "plot" entry reads as hidden; an unreadable table changes nothing.
    v2::HashTable table(64);
    table.putS("name", "n");
    ScatterPlot noPlot;
    noPlot.visible = 1;
    noPlot.id = 3;
    noPlot.properties = v2::pack(table);
    // The two missing entries are treated differently: visible drops to 0, while id keeps the
    // value it had.
    readScatterPlotProperties(noPlot);
    EXPECT_EQ(noPlot.visible, 0);
    EXPECT_EQ(noPlot.id, 3);
    ScatterPlot junk;
    junk.name = "kept";
    junk.properties = {1, 2, 3};
    readScatterPlotProperties(junk);
    EXPECT_EQ(junk.name, "kept");
}

}  // namespace
}  // namespace fitting
