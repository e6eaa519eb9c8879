// The notebook's compute commands: EMR Serverless, Dataproc and Glue jobs, BigQuery batch jobs,
// the remote executor and the WebHDFS probe. Each call stands alone; nothing is stored.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "run_target/bigquery_batch.hpp"
#include "run_target/dataproc_notebook.hpp"
#include "run_target/emr_notebook.hpp"
#include "run_target/glue_notebook.hpp"
#include "run_target/remote_executor.hpp"
#include "run_target/webhdfs_probe.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Submit and poll are tied together only by what the page sends. It gets the answer to a submit
// and must send the job's id with each poll, along with the region, project or application that
// locates the job. The BigQuery commands are the ones that use the app; the others ignore the
// context.
void register_run_target_compute_commands(CommandRegistry& registry) {
    registry.add("submit_emr_job", [](const CommandContext&, const Args& args) -> Json {
        // The request is filled by position, so the order here must match the order of the
        // struct's fields. Several are plain strings: swapping appId and region would still
        // compile and send each in the other's place.
        return run_target::submit_emr_job({args.required<std::string>("script"),
                                           args.optional<std::string>("scriptUri"),
                                           args.required<std::string>("appId"), args.required<std::string>("region"),
                                           args.required<std::string>("roleArn")});
    });
    registry.add("poll_emr_job", [](const CommandContext&, const Args& args) -> Json {
        // Application and region are asked for again because the submit kept neither of them.
        return run_target::poll_emr_job(args.required<std::string>("jobRunId"), args.required<std::string>("appId"),
                                        args.required<std::string>("region"))
            .to_json();
    });
    registry.add("submit_dataproc_job", [](const CommandContext&, const Args& args) -> Json {
        // The access token comes from the page with the submit and again with each poll; this
        // handler keeps no copy for later. The fields are filled by position here too.
        return run_target::submit_dataproc_job(
            {args.required<std::string>("script"), args.optional<std::string>("scriptUri"),
             args.required<std::string>("project"), args.required<std::string>("region"),
             args.required<std::string>("cluster"), args.required<std::string>("gcpAccessToken")});
    });
    registry.add("poll_dataproc_job", [](const CommandContext&, const Args& args) -> Json {
        return run_target::poll_dataproc_job(args.required<std::string>("jobId"), args.required<std::string>("project"),
                                             args.required<std::string>("region"),
                                             args.required<std::string>("gcpAccessToken"))
            .to_json();
    });
    registry.add("submit_glue_job", [](const CommandContext&, const Args& args) -> Json {
        // Only the check matters: the value is dropped, but a call without roleArn stops here,
        // before any job is submitted.
        args.required<std::string>("roleArn");  // required by the page's contract, used by no request
        // Passed as separate arguments, not as a braced request, so the order has to follow the
        // function's parameters.
        return run_target::submit_glue_job(args.required<std::string>("script"), args.optional<std::string>("scriptUri"),
                                           args.required<std::string>("jobName"), args.required<std::string>("region"));
    });
    registry.add("poll_glue_job", [](const CommandContext&, const Args& args) -> Json {
        return run_target::poll_glue_job(args.required<std::string>("runId"), args.required<std::string>("jobName"),
                                         args.required<std::string>("region"))
            .to_json();
    });
    registry.add("bigquery_batch_submit", [](const CommandContext& ctx, const Args& args) -> Json {
        // Only the SQL comes from the page. Whatever else the job needs has to come from the app,
        // which the two commands below receive as well.
        return run_target::bigquery_batch_submit(*ctx.app, args.required<std::string>("sql"));
    });
    registry.add("bigquery_batch_poll", [](const CommandContext& ctx, const Args& args) -> Json {
        return run_target::bigquery_batch_poll(*ctx.app, args.required<std::string>("jobId"));
    });
    registry.add("bigquery_batch_cancel", [](const CommandContext& ctx, const Args& args) -> Json {
        return run_target::bigquery_batch_cancel(*ctx.app, args.required<std::string>("jobId"));
    });
    registry.add("submit_customer_executor_run", [](const CommandContext&, const Args& args) -> Json {
        // The whole request is one object under "input", decoded into its struct before the call.
        // Input that can't be decoded therefore never reaches the executor.
        return run_target::submit_customer_executor_run(
            args.required<run_target::CustomerExecutorSubmitInput>("input"));
    });
    registry.add("poll_customer_executor_run", [](const CommandContext&, const Args& args) -> Json {
        return run_target::poll_customer_executor_run(args.required<run_target::CustomerExecutorPollInput>("input"));
    });
    // Takes neither context nor arguments, so the page can't influence what is probed.
    registry.add("customer_hdfs_probe",
                 [](const CommandContext&, const Args&) -> Json { return run_target::customer_hdfs_probe(); });
}

}  // namespace varnoth
