/* A qemu TCG plug-in that counts the instructions executed per symbol of the
 * guest program (each translation block is counted under the symbol of its
 * first instruction) and prints the 40 largest counts at exit, with their
 * share of the whole. Built and run by bench/arm64-profile.sh. */
#include <glib.h>
#include <qemu-plugin.h>
#include <stdint.h>

/* Translation and execution are handled apart. When qemu translates a block, its symbol is looked
   up once and tied to a shared counter; each later run of the block only adds a number to that
   counter. The exit callback then sums, sorts and prints the counters. */
QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

typedef struct
{
    const char* symbol;
    uint64_t instructions;
} Count;

typedef struct
{
    Count* count;
    uint64_t size;
} Block;

static GHashTable* counts;
/* Guards the table's lookups and inserts during translation; the counters themselves are updated
   atomically without it. */
static GMutex lock;

static void blockRan (unsigned int cpu, void* data)
{
    Block* b = data;
    /* Blocks of one symbol can run on several vCPUs at once, so the add is atomic; relaxed order
       is enough because only the sum matters. */
    __atomic_fetch_add (&b->count->instructions, b->size, __ATOMIC_RELAXED);
}

static void blockTranslated (qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    const char* symbol = qemu_plugin_insn_symbol (qemu_plugin_tb_get_insn (tb, 0));
    if (symbol == NULL)
        symbol = "(no symbol)";
    g_mutex_lock (&lock);
    Count* c = g_hash_table_lookup (counts, symbol);
    if (c == NULL)
    {
        c = g_new0 (Count, 1);
        /* The table keeps the key pointer it is given, so the key must be a copy that lives as
           long as the entry. */
        c->symbol = g_strdup (symbol);
        g_hash_table_insert (counts, (gpointer) c->symbol, c);
    }
    g_mutex_unlock (&lock);
    /* Stays allocated because the execution callback receives this pointer on every run. */
    Block* b = g_new0 (Block, 1);
    b->count = c;
    b->size = qemu_plugin_tb_n_insns (tb);
    qemu_plugin_register_vcpu_tb_exec_cb (tb, blockRan, QEMU_PLUGIN_CB_NO_REGS, b);
}

static gint largerFirst (gconstpointer a, gconstpointer b)
{
    /* The sort passes pointers to the array's slots, hence the extra dereference. */
    const Count* x = *(Count* const*) a;
    const Count* y = *(Count* const*) b;
    return x->instructions < y->instructions ? 1 : (x->instructions > y->instructions ? -1 : 0);
}

static void atExit (qemu_plugin_id_t id, void* unused)
{
    GPtrArray* all = g_ptr_array_new();
    GHashTableIter i;
    gpointer key, value;
    uint64_t total = 0;
    g_hash_table_iter_init (&i, counts);
    while (g_hash_table_iter_next (&i, &key, &value))
    {
        g_ptr_array_add (all, value);
        total += ((Count*) value)->instructions;
    }
    g_ptr_array_sort (all, largerFirst);
    GString* out = g_string_new (NULL);
    g_string_append_printf (out, "%14" G_GUINT64_FORMAT "  100.0 %%  (all)\n", total);
    for (guint n = 0; n < all->len && n < 40; ++n)
    {
        const Count* c = g_ptr_array_index (all, n);
        /* With 250 of 1000 instructions this prints 25.0; a zero total divides by 1 instead. */
        g_string_append_printf (out, "%14" G_GUINT64_FORMAT " %6.1f %%  %s\n", c->instructions,
                                100.0 * (double) c->instructions / (double) (total > 0 ? total : 1), c->symbol);
    }
    qemu_plugin_outs (out->str);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install (qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
    /* The table must exist before the translation callback can use it. */
    counts = g_hash_table_new (g_str_hash, g_str_equal);
    qemu_plugin_register_vcpu_tb_trans_cb (id, blockTranslated);
    qemu_plugin_register_atexit_cb (id, atExit, NULL);
    return 0;
}
