/*
 * Exercises the store's two-level folder tree and what hangs on it: mail filed in a folder,
 * whitelist entries assigned to one, and keyword rules of subfolders. A typical case builds its
 * tree through store calls, makes the change under test, then reads the result back through the
 * store's getters. Raw row counts are added where a getter could hide leftovers, such as a second
 * assignment row for one entry. The ids returned by the create calls tie the steps together, so
 * parents have to be created before their subfolders and before the mail filed in them.
 */
#include "store/folders.h"
#include "store/permissions.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "support/mail_rows.h"
#include "support/store_rows.h"
#include "support/temp_data_dir.h"

#include <gtest/gtest.h>

namespace {

using Order = std::vector<std::pair<QString, int>>; // (name, sort_order)

// Keeps the order in which the store returned the folders, so comparing the result with a literal
// list checks the listing order as well as the stored sort_order values.
Order names_and_orders(const std::vector<store::Folder>& folders)
{
    Order order;
    for (const auto& folder : folders)
        order.emplace_back(folder.name, folder.sort_order);
    return order;
}

class Folders : public test_support::StoreTest
{
protected:
    // Files a minimal mail in the given folder and returns its id. The inner call needs its
    // test_support qualifier: unqualified, the name would find this member, which hides the free
    // function.
    static qint64 insert_mail(std::optional<qint64> folder)
    {
        return test_support::insert_mail({
            .sender_address = QStringLiteral("a@b.jp"),
            .received_at = QStringLiteral("2026-01-01"),
            .folder_id = folder,
            .created_at = QStringLiteral("2026-01-01"),
        });
    }
};

TEST_F(Folders, sort_order_counts_siblings_and_is_never_renumbered)
{
    // The new folder's sort_order is the number of siblings at that moment: c gets 0, b gets 1, z
    // gets 2. Deleting b leaves z at 2, and a then counts two siblings and gets 2 as well.
    store::create_folder("c");
    const qint64 second = store::create_folder("b");
    store::create_folder("z");
    store::delete_folder(second);
    store::create_folder("a");

    // Two roots share 2 after the deletion; the name decides.
    EXPECT_EQ(names_and_orders(store::get_root_folders()), (Order{{"c", 0}, {"a", 2}, {"z", 2}}));
}

TEST_F(Folders, listings_group_roots_then_subfolders_by_parent)
{
    // The subfolders are created out of parent order and, under first, out of name order. The
    // expected list can therefore come neither from creation order across parents nor from sorting
    // by name: s1-b stays ahead of s1-a because its sort_order is 0.
    const qint64 first = store::create_folder("first");
    const qint64 second = store::create_folder("second");
    store::create_folder("s2-a", second);
    store::create_folder("s1-b", first);
    store::create_folder("s1-a", first);
    store::create_folder("  spaced  ", second); // names are kept as given

    EXPECT_EQ(names_and_orders(store::get_all_folders()),
              (Order{{"first", 0}, {"second", 1}, {"s1-b", 0}, {"s1-a", 1}, {"s2-a", 0}, {"  spaced  ", 1}}));
    EXPECT_EQ(names_and_orders(store::get_subfolders(first)), (Order{{"s1-b", 0}, {"s1-a", 1}}));
    const auto subs = store::get_subfolders(second);
    // A fatal assertion, because the lines below index both elements.
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].parent_id, second);
    // The subtree starts with the folder itself, followed by its subfolders in listing order.
    EXPECT_EQ(store::get_subtree_ids(second), (std::vector<qint64>{second, subs[0].id, subs[1].id}));
}

TEST_F(Folders, deleting_a_root_clears_its_subtree_only)
{
    const qint64 root = store::create_folder("root");
    const qint64 sub1 = store::create_folder("sub1", root);
    const qint64 sub2 = store::create_folder("sub2", root);
    const qint64 other = store::create_folder("other");
    const qint64 other_sub = store::create_folder("other-sub", other);
    // One mail in the root and one in each subfolder, so that clearing only the root's own mail,
    // or only that of the subfolders, would show.
    const qint64 mails[] = {insert_mail(root), insert_mail(sub1), insert_mail(sub2)};
    const qint64 kept_mail = insert_mail(other_sub);
    // The root and one of its subfolders each get an assignment, while the entry on the other root
    // is the control that has to survive.
    store::assign_whitelist_to_folder(*store::add_whitelist("a@x.jp"), root);
    store::assign_whitelist_to_folder(*store::add_whitelist("b@x.jp"), sub2);
    const qint64 kept_entry = *store::add_whitelist("c@x.jp");
    store::assign_whitelist_to_folder(kept_entry, other);
    store::add_keyword_rule(sub1, "x");
    store::add_keyword_rule(sub2, "y");
    const qint64 kept_rule = store::add_keyword_rule(other_sub, "z");

    store::delete_folder(root);

    for (qint64 mail : mails)
        EXPECT_EQ(test_support::folder_of_mail(mail), std::nullopt);
    EXPECT_EQ(test_support::folder_of_mail(kept_mail), other_sub);
    // Three mails that lost their folder plus the one in other-sub make 4.
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM received_mails"), 4); // mail is never deleted
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM whitelist"), 3);      // entries stay, unassigned
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM whitelist_folders"), 1);
    EXPECT_EQ(store::get_whitelist_folder(kept_entry), other);
    // Of the three rules, the two under the deleted root go with their subfolders. The id check on
    // the next line shows that the survivor is the rule of other-sub.
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM folder_keywords"), 1);
    EXPECT_EQ(store::get_keyword_rules(other_sub).at(0).id, kept_rule);
    for (qint64 id : {root, sub1, sub2})
        EXPECT_EQ(store::get_folder(id), std::nullopt);
    EXPECT_EQ(store::get_all_folders().size(), 2u);
}

TEST_F(Folders, deleting_a_subfolder_leaves_its_root)
{
    const qint64 root = store::create_folder("root");
    const qint64 sub = store::create_folder("sub", root);
    const qint64 root_mail = insert_mail(root);
    const qint64 sub_mail = insert_mail(sub);
    // The entry is assigned to the parent, so its assignment has to outlive the subfolder.
    const qint64 entry = *store::add_whitelist("a@x.jp");
    store::assign_whitelist_to_folder(entry, root);

    store::delete_folder(sub);

    EXPECT_TRUE(store::get_folder(root).has_value());
    EXPECT_EQ(test_support::folder_of_mail(root_mail), root);
    EXPECT_EQ(test_support::folder_of_mail(sub_mail), std::nullopt);
    EXPECT_EQ(store::get_whitelist_folder(entry), root);
}

TEST_F(Folders, assignment_moves_and_stays_single)
{
    const qint64 first = store::create_folder("first");
    const qint64 second = store::create_folder("second");
    const qint64 entry = *store::add_whitelist("a@x.jp", "A");
    // The second assignment replaces the first. The raw count of 1 below proves it, since a getter
    // that returns a single folder would not reveal a stale second row.
    store::assign_whitelist_to_folder(entry, first);
    store::assign_whitelist_to_folder(entry, second);

    EXPECT_EQ(store::get_whitelist_folder(entry), second);
    EXPECT_EQ(test_support::scalar("SELECT COUNT(*) FROM whitelist_folders"), 1);
    EXPECT_TRUE(store::get_whitelist_for_folder(first).empty());
    const auto assigned = store::get_whitelist_for_folder(second);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].address, "a@x.jp");
    EXPECT_EQ(assigned[0].display_name, QString("A"));
}

TEST_F(Folders, rename_and_mute)
{
    const qint64 root = store::create_folder("old");
    const qint64 sub = store::create_folder("sub", root);
    store::rename_folder(root, "new");
    store::set_folder_muted(root, true);

    const auto folder = store::get_folder(root);
    // Stops the test before the optional is dereferenced.
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->name, "new");
    EXPECT_EQ(folder->is_muted, 1);
    EXPECT_EQ(store::get_folder(sub)->is_muted, 0); // muting is per folder
    // Unmuting is checked too, so the flag is shown to follow the argument rather than only ever
    // being set.
    store::set_folder_muted(root, false);
    EXPECT_EQ(store::get_folder(root)->is_muted, 0);
}

TEST_F(Folders, keyword_rules_are_trimmed_and_kept_in_creation_order)
{
    const qint64 root = store::create_folder("root");
    const qint64 sub = store::create_folder("sub", root);
    // Mixes ordinary spaces with an ideographic space (U+3000), so trimming has to cover
    // full-width blanks too. With no field given, the rule is stored with match_field "subject".
    const qint64 first = store::add_keyword_rule(sub, " \u3000請求書 ");
    store::add_keyword_rule(sub, "invoice", "from");
    store::add_keyword_rule(sub, "invoice", "Body "); // stored unchanged; routing reads it as body

    const auto rules = store::get_keyword_rules(sub);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].keyword, "請求書");
    EXPECT_EQ(rules[0].match_field, "subject");
    EXPECT_EQ(rules[1].match_field, "from");
    EXPECT_EQ(rules[2].match_field, "Body ");
    EXPECT_EQ(rules[0].subfolder_id, sub);

    // Rules are deleted by their own id, so the two that share the keyword "invoice" both remain.
    store::delete_keyword_rule(first);
    EXPECT_EQ(store::get_keyword_rules(sub).size(), 2u);
}

} // namespace
