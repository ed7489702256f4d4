/*
 * Carries payloads as numbered packets through WritePacket and ReadPacket, with each end
 * remembering one id between calls. The desktop picks the id and compares it with the one that
 * comes back; the handheld stores the id of what it read and sends it back with the answer.
 */
#include "hotsync/netsync/link.h"

#include <string>
#include <utility>

namespace hotsync::netsync {

using vornsync::Status;

Status DesktopLink::Exchange(const Bytes& request, Bytes* answer) {
  const uint8_t id = NextTransactionId(lastId_);
  Status status = WritePacket(transport_, {id, request}, DeadlineIn(options_.timeout));
  if (!status.ok()) return status;
  // Advances only after the write succeeds, so a request that failed to go out does not use up its
  // id.
  lastId_ = id;
  Packet packet;
  // The read gets a fresh deadline, so an exchange may take twice the timeout: 60 seconds with the
  // default of 30000 ms.
  status = ReadPacket(transport_, DeadlineIn(options_.timeout), options_.maxPayload, &packet);
  if (!status.ok()) return status;
  if (packet.transactionId != id) {
    return Status::Corrupt("the handheld answered transaction " +
                           std::to_string(packet.transactionId) + " to request " +
                           std::to_string(id));
  }
  *answer = std::move(packet.payload);
  return Status::Ok();
}

Status DesktopLink::ReceiveUnrequested(Bytes* payload, uint8_t* id) {
  Packet packet;
  Status status =
      ReadPacket(transport_, DeadlineIn(options_.timeout), options_.maxPayload, &packet);
  if (!status.ok()) return status;
  *id = packet.transactionId;
  *payload = std::move(packet.payload);
  return Status::Ok();
}

Status HandheldLink::SendUnrequested(const Bytes& payload) {
  return WritePacket(transport_, {kOpeningTransactionId, payload}, DeadlineIn(options_.timeout));
}

Status HandheldLink::ReceiveRequest(Bytes* request) {
  return ReceiveRequest(DeadlineIn(options_.timeout), request);
}

Status HandheldLink::ReceiveRequest(Deadline deadline, Bytes* request) {
  Packet packet;
  Status status = ReadPacket(transport_, deadline, options_.maxPayload, &packet);
  if (!status.ok()) return status;
  // A second request read before an answer replaces this id, and the earlier one can no longer be
  // answered.
  requestId_ = packet.transactionId;
  answerDue_ = true;
  *request = std::move(packet.payload);
  return Status::Ok();
}

Status HandheldLink::SendAnswer(const Bytes& answer) {
  if (!answerDue_) return Status::Invalid("an answer without a request to answer");
  // Cleared before the write, so a failed write also spends the request and a second try is
  // Invalid.
  answerDue_ = false;
  return WritePacket(transport_, {requestId_, answer}, DeadlineIn(options_.timeout));
}

}  // namespace hotsync::netsync
