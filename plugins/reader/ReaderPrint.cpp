/*
 * Runs a single GTK print operation over a poppler document. GTK asks for the pages one by one
 * through the draw-page signal, and the handler loads the page, fits it to the paper and draws it.
 * The handler captures nothing, so it finds the document as object data on the operation itself.
 */
#include "ReaderPrint.hpp"

#include <gtk/gtk.h>
#include <poppler.h>

#include "PageTransform.hpp"
#include "PdfSource.hpp"
#include "ReaderLinks.hpp"
#include "platform/Log.hpp"
#include "platform/SignalScope.hpp"

namespace ltn {

bool printDocument(PopplerDocument* document, const std::string& jobName, GtkWindow* parent,
                   const std::optional<std::filesystem::path>& exportTo) {
    if (!document) return false;
    GtkPrintOperation* operation = gtk_print_operation_new();
    // Must be set before the run: GTK emits draw-page with n from 0 to this count less one, which
    // matches poppler's zero-based page index.
    gtk_print_operation_set_n_pages(operation, poppler_document_get_n_pages(document));
    gtk_print_operation_set_job_name(operation, jobName.c_str());
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_duplex(settings, GTK_PRINT_DUPLEX_HORIZONTAL);
    gtk_print_operation_set_print_settings(operation, settings);
    // The operation holds its own reference on the settings by now, so this one is dropped.
    g_object_unref(settings);
    if (exportTo) gtk_print_operation_set_export_filename(operation, exportTo->c_str());
    // The operation keeps its own reference on the document while it runs.
    g_object_set_data_full(G_OBJECT(operation), "ltn-document", g_object_ref(document), g_object_unref);
    g_signal_connect(operation, "draw-page",
                     asCallback(+[](GtkPrintOperation* op, GtkPrintContext* context, int n, gpointer) {
                         auto* doc = static_cast<PopplerDocument*>(g_object_get_data(G_OBJECT(op), "ltn-document"));
                         PopplerPagePtr page(poppler_document_get_page(doc, n));
                         // A page that cannot be loaded leaves its sheet blank and the job goes
                         // on.
                         if (!page) return;
                         const PageTransform t = PageTransform::fit(pageSize(page.get()), gtk_print_context_get_width(context),
                                                                    gtk_print_context_get_height(context));
                         cairo_t* cr = gtk_print_context_get_cairo_context(context);
                         // Moving before scaling keeps the offsets in paper units. The other way
                         // round, an offset of 20 at scale 0.5 would move the page by 10.
                         cairo_translate(cr, t.offsetX, t.offsetY);
                         cairo_scale(cr, t.scale, t.scale);
                         poppler_page_render_for_printing(page.get(), cr);
                     }),
                     nullptr);
    GError* error = nullptr;
    const GtkPrintOperationResult result = gtk_print_operation_run(
        operation, exportTo ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error);
    if (error) {
        logf("[pdfviewer] print failed: %@", error->message);
        g_error_free(error);
    }
    g_object_unref(operation);
    // A dialog the user cancels also returns true, as its result is CANCEL and not ERROR.
    return result != GTK_PRINT_OPERATION_RESULT_ERROR;
}

}  // namespace ltn
